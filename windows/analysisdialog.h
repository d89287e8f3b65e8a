#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis.h"
#include "analysisplot.h"

class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QTableWidget;

// Edits an analysis window's settings and look: its conditions, the bins and spans, the
// response criteria, the trials kept, the raster rows, the rate scale and the two filters.
// Bad values are refused with a message naming the range; Cancel leaves everything as it was.
class TAnalysisDialog : public QDialog
{
    Q_OBJECT
public:
    // `strobes` lists the strobe values seen so far, for the values helper; called when asked.
    TAnalysisDialog(QWidget *parent, AnalysisSettings &settings, AnalysisLook &look,
        std::function<std::vector<StrobeCount>()> strobes);
    ~TAnalysisDialog() override;

    // IDOK, IDAPPLYALL (every analysis window), or IDCANCEL.
    int Execute();
    // For settings that serve every unit and no window: the channel, unit and look are left as
    // given, and there is no applying to every analysis window.
    void ForEveryUnit();

    QTableWidget *ConditionTable() const { return Conditions; }

public Q_SLOTS:
    void accept() override;
    void CmAddCondition();
    void CmRemoveCondition();
    // Lists the strobe values seen with their counts; the ticked ones become the conditions.
    void CmFromValues();
    void CmApplyAll();

private:
    static QString ConditionCountText(); // the number of conditions the analysis takes
    // The parts of the dialog from top to bottom, made in tab order.
    QLineEdit *AddField(const char *name); // an edit the dialog reads by `name`
    void AddLabelledField(QGridLayout *grid, int row, int col, const QString &text, const char *name);
    QGroupBox *MakeConditionBox();
    QGridLayout *MakeSpanGrid(); // bins, spans, response criteria, trials kept, raster rows, scale
    QGroupBox *MakeFilterBox(const QString &title, const char *prefix, QCheckBox *&on);
    QDialogButtonBox *MakeButtons();
    void Fill();
    // Reads every field back; false (after a warning, with the focus on the field) on the first
    // bad one. Nothing is written to the caller's settings unless all pass.
    bool Read(AnalysisSettings &s, AnalysisLook &look);
    // Read's parts, each false after refusing its first bad field.
    bool ReadUnit(AnalysisSettings &s);
    bool ReadConditions(std::vector<AnalysisCondition> &conditions);
    bool ReadSpans(AnalysisSettings &s); // bin, pre, post, smoothing and the baseline
    bool ReadResponseSpan(AnalysisSettings &s);
    bool ReadCriteria(AnalysisSettings &s); // z threshold, alpha, z bins, last N
    bool ReadLook(AnalysisLook &look);
    bool ReadFilter(QCheckBox *on, const std::string &prefix, std::optional<AnalysisFilter> &target);
    // One field: a whole number within [lo, hi]; a setting of one edit, within its range of the
    // settings' table.
    bool ReadInRange(const char *name, std::int64_t lo, std::int64_t hi, std::int64_t &v);
    bool ReadUnsigned(const char *name, std::uint32_t lo, std::uint32_t hi, std::uint32_t &target);
    bool ReadSetting(AnalysisField field, AnalysisSettings &s);
    // Warns with `text` and puts the focus on `focus`; false.
    bool Refuse(QWidget *focus, const QString &text);
    void AddConditionRow(const AnalysisCondition &c);
    bool Close(int code);

    AnalysisSettings &Target;
    AnalysisLook &TargetLook;
    std::function<std::vector<StrobeCount>()> Strobes;
    QTableWidget *Conditions = nullptr;
    QTableWidget *Values = nullptr; // the helper's list while it is open
    struct Field;
    std::vector<Field> Fields;
    QCheckBox *FixedScale = nullptr;
    QCheckBox *RequireOn = nullptr;
    QCheckBox *ExcludeOn = nullptr;
    QLineEdit *Edit(const char *name) const;
    int Result = 0;
};
