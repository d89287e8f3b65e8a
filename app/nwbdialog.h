#pragma once

#include <QDialog>
#include <QString>

#include "nwbexport.h"

class QComboBox;
class QLineEdit;

// The metadata of an NWB file: the subject and the session, remembered in the settings but for
// the session id, which is the recording's name unless changed. OK checks the values as plxnwb
// checks its options and stays open with a warning on a bad one.
class TNwbDialog : public QDialog
{
    Q_OBJECT
public:
    TNwbDialog(QWidget *parent, const QString &sessionId);
    nwb::Metadata Metadata() const;
    void accept() override;

private:
    QLineEdit *Field(const QString &name, const QString &key);

    QComboBox *Sex = nullptr;
    QLineEdit *SubjectId = nullptr, *Species = nullptr, *Age = nullptr, *SessionId = nullptr, *Description = nullptr,
              *Experimenters = nullptr, *Institution = nullptr, *Lab = nullptr, *Timezone = nullptr;
};
