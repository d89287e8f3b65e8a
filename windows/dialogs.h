#pragma once

#include <QColor>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>

#include "displaystruct.h"

class QLabel;
class QLineEdit;
class QPushButton;
class RangeFieldChecks;

// How a dialog was closed: this window only, every viewer window, or nothing to do.
enum DialogResult : int { IDOK = 1, IDCANCEL = 2, IDAPPLYALL = 801 };

// The modal boxes the dialogs open over themselves, replaceable so that tests can answer
// them without a nested event loop. An empty hook restores the real box.
namespace DialogHooks {

// Receives the caption and text of a range warning instead of a warning box.
void SetWarning(std::function<void(const QString &caption, const QString &text)> hook);

// Runs in place of the colour dialog: gets the starting colour and answers the chosen one,
// or nothing for Cancel. QColorDialog's custom colours hold the dialogs' table meanwhile,
// and whatever the hook leaves there is kept.
void SetColorChoice(std::function<std::optional<QColor>(QWidget *parent, const QColor &initial)> hook);

} // namespace DialogHooks

// Asks for one unsigned number within two bounds, beside the caller's label.
class TNumberDialog : public QDialog
{
    Q_OBJECT

public:
    // The caller's label is cut to 19 characters, the room its template field has.
    TNumberDialog(
        QWidget *parent, int resId, std::uint32_t &num, const char *label, std::uint32_t minval, std::uint32_t maxval);
    ~TNumberDialog() override;

    // Modal: IDOK, IDAPPLYALL, or IDCANCEL for "Cance&l", Escape and the close box. The
    // program's timers keep running meanwhile. No button is the default; Qt's dialog then
    // gives Enter in the field to the next button in the tab order, "O&k".
    int Execute();

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void TransferData(bool setData);
    void CmApplyToAll();
    void CloseWith(int result);

    std::uint32_t *Number;
    QString Label;
    QLabel *Text;
    QLineEdit *Edit;
    RangeFieldChecks *Checks;
    bool SetUp = false;
};

// Edits the display parameters of a viewer window.
class TDisplayParamDialog : public QDialog
{
    Q_OBJECT

public:
    TDisplayParamDialog(QWidget *parent, int resId, DisplayStruct &aParam);
    ~TDisplayParamDialog() override;

    int Execute();

public Q_SLOTS:
    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    static constexpr int kFields = 11; // ids 101 to 111

    void TransferData(bool setData);
    bool CanClose();
    void CmApplyToAll();
    void CmColorSel();
    void CloseWith(int result);
    QLineEdit *Field(int id) const { return Fields[id - 101]; }

    DisplayStruct *DispParam;
    QLineEdit *Fields[kFields] {};
    RangeFieldChecks *Checks;
    bool SetUp = false;
};

// Hexadecimal text to a number; only the last eight digits count. Throws xmsg on a
// character that is not a hexadecimal digit.
std::uint32_t ToDec(const char *str);
