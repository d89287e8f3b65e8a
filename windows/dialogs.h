#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "displaystruct.h"

class QLabel;
class QLineEdit;
class QPushButton;
class RangeFieldChecks;

// How a dialog was closed: this window only, every viewer window, or nothing to do.
enum DialogResult : int { IDOK = 1, IDCANCEL = 2, IDAPPLYALL = 801 };

// What the number dialog and the display-parameter dialog share: their fields are filled when
// the dialog is first shown, and OK or apply-to-all closes it only when every field passes its
// check, after the fields have been read back.
class TFieldDialog : public QDialog
{
    Q_OBJECT

public:
    ~TFieldDialog() override;

    // Modal: IDOK, IDAPPLYALL, or IDCANCEL for Cancel, Escape and the close box. The program's
    // timers keep running meanwhile.
    int Execute();

public Q_SLOTS:
    void accept() override; // as OK
    void reject() override;

protected:
    explicit TFieldDialog(QWidget *parent);

    void showEvent(QShowEvent *event) override;
    // Fills the fields from the caller's value (true) or reads them back into it (false).
    virtual void TransferData(bool setData) = 0;
    // Gives the focus to the control that starts with it, once the fields are filled.
    virtual void FocusFirst() = 0;
    // Every field passes; a failing one may have been given the focus and a warning.
    virtual bool CanClose();
    // OK, apply-to-all and Cancel close the dialog; OK and Cancel do not check the field the
    // focus leaves for them.
    void ConnectButtons(QPushButton *ok, QPushButton *all, QPushButton *cancel);

    RangeFieldChecks *Checks;

private:
    void CloseWith(int result);

    bool SetUp = false;
};

// Asks for one unsigned number within two bounds, beside the caller's label.
class TNumberDialog : public TFieldDialog
{
    Q_OBJECT

public:
    // The caller's label is cut to 19 characters, the room its template field has. No button
    // is the default; Qt's dialog then gives Enter in the field to the next button in the tab
    // order, "O&k".
    TNumberDialog(
        QWidget *parent, int resId, std::uint32_t &num, const char *label, std::uint32_t minval, std::uint32_t maxval);
    ~TNumberDialog() override;

protected:
    void TransferData(bool setData) override;
    void FocusFirst() override;

private:
    std::uint32_t *Number;
    QString Label;
    QLabel *Text;
    QLineEdit *Edit;
};

// Edits the display parameters of a viewer window.
class TDisplayParamDialog : public TFieldDialog
{
    Q_OBJECT

public:
    TDisplayParamDialog(QWidget *parent, int resId, DisplayStruct &aParam);
    ~TDisplayParamDialog() override;

protected:
    void TransferData(bool setData) override;
    void FocusFirst() override;
    bool CanClose() override;

private:
    static constexpr int kFields = 11; // ids 101 to 111

    void CmColorSel();
    QLineEdit *Field(int id) const { return Fields[id - 101]; }

    DisplayStruct *DispParam;
    QLineEdit *Fields[kFields] {};
};

// Hexadecimal text to a number; only the last eight digits count. Throws xmsg on a
// character that is not a hexadecimal digit.
std::uint32_t ToDec(const char *str);
