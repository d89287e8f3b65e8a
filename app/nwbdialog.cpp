/*
 * Collects the subject and session details for an NWB export and remembers them between uses. The
 * constructor fills the fields from the settings, Metadata turns their present text into the
 * export's structure, and accept checks that structure before saving the fields and closing. Each
 * remembered field's object name doubles as its settings key, which ties loading to saving.
 */
#include "nwbdialog.h"

#include "prompts.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSettings>
#include <QStringList>

namespace {

// The same organisation and application names as main uses, so these values share the program's
// settings store, under the group below.
QSettings Settings()
{
    return QSettings(QStringLiteral("Rasterscope"), QStringLiteral("rasterscope"));
}

const QString kGroup = QStringLiteral("nwb/");

} // namespace

// The key is only for reading; accept saves under the object name, so for a remembered field the
// two must be equal. An empty key leaves the field blank.
QLineEdit *TNwbDialog::Field(const QString &name, const QString &key)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    if (!key.isEmpty())
        edit->setText(Settings().value(kGroup + key).toString());
    return edit;
}

TNwbDialog::TNwbDialog(QWidget *parent, const QString &sessionId) : QDialog(parent)
{
    setWindowTitle(tr("NWB に書き出す"));
    auto *form = new QFormLayout(this);
    SubjectId = Field(QStringLiteral("subjectId"), QStringLiteral("subjectId"));
    Species = Field(QStringLiteral("species"), QStringLiteral("species"));
    Sex = new QComboBox(this);
    Sex->setObjectName(QStringLiteral("sex"));
    // These codes are stored and exported as they stand, so they are not translated. The empty
    // first entry means none chosen, and a remembered value not in the list leaves it selected.
    Sex->addItems({QString(), QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("U"), QStringLiteral("O")});
    Sex->setCurrentText(Settings().value(kGroup + QStringLiteral("sex")).toString());
    Age = Field(QStringLiteral("age"), QStringLiteral("age"));
    // No key: the id belongs to one recording and comes from the caller, and accept leaves it out
    // of what it saves.
    SessionId = Field(QStringLiteral("sessionId"), QString());
    SessionId->setText(sessionId);
    Description = Field(QStringLiteral("sessionDescription"), QStringLiteral("sessionDescription"));
    Experimenters = Field(QStringLiteral("experimenters"), QStringLiteral("experimenters"));
    Institution = Field(QStringLiteral("institution"), QStringLiteral("institution"));
    Lab = Field(QStringLiteral("lab"), QStringLiteral("lab"));
    Timezone = Field(QStringLiteral("timezone"), QStringLiteral("timezone"));
    form->addRow(tr("被験体 ID(&I):"), SubjectId);
    form->addRow(tr("種(&P):"), Species);
    form->addRow(tr("性別(&X):"), Sex);
    form->addRow(tr("年齢 (例 P90D)(&A):"), Age);
    form->addRow(tr("セッション ID(&S):"), SessionId);
    form->addRow(tr("セッションの説明(&D):"), Description);
    form->addRow(tr("実験者 (; で区切る)(&E):"), Experimenters);
    form->addRow(tr("機関(&N):"), Institution);
    form->addRow(tr("研究室(&L):"), Lab);
    form->addRow(tr("時間帯 (例 +09:00、空欄はこの計算機)(&Z):"), Timezone);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so OK runs the checks of the override below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Can be called before the values are checked, as accept does.
nwb::Metadata TNwbDialog::Metadata() const
{
    const auto text = [](const QLineEdit *e) { return e->text().trimmed().toStdString(); };
    nwb::Metadata m;
    m.Who = {text(SubjectId), text(Species), Sex->currentText().toStdString(), text(Age)};
    m.SessionId = text(SessionId);
    m.SessionDescription = text(Description);
    m.Institution = text(Institution);
    m.Lab = text(Lab);
    // Skipping empty parts drops only those of no length, so blank ones are tested after trimming:
    // "A; ;B" gives A and B.
    for (const QString &name : Experimenters->text().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            m.Experimenters.push_back(name.trimmed().toStdString());
    // The call is for the offset it fills in; the problem text it returns is reported by accept.
    // With a blank field OffsetMinutes keeps its default.
    if (const std::string zone = text(Timezone); !zone.empty())
        nwb::TimezoneProblem(zone, m.OffsetMinutes);
    return m;
}

void TNwbDialog::accept()
{
    const nwb::Metadata m = Metadata();
    std::optional<int> minutes;
    const std::string zone = Timezone->text().trimmed().toStdString();
    // Listed in the order they are reported; only the first problem is shown. A blank age or time
    // zone passes, while the session id is checked even when blank.
    const std::pair<QLineEdit *, std::string> checks[] = {
        {Age, m.Who.Age.empty() ? std::string() : nwb::AgeProblem(m.Who.Age)},
        {SessionId, nwb::SessionIdProblem(m.SessionId)},
        {Timezone, zone.empty() ? std::string() : nwb::TimezoneProblem(zone, minutes)},
    };
    for (const auto &[edit, problem] : checks)
        if (!problem.empty()) {
            edit->setFocus();
            Prompts::Current().Warn(this, QString::fromStdString(problem));
            // Returning without QDialog::accept keeps the dialog open, with nothing saved yet.
            return;
        }
    QSettings s = Settings();
    // Reached only when every check has passed, so neither a refused value nor a cancelled dialog
    // changes what is remembered. A new remembered field must be added to this list.
    for (const QLineEdit *e : {SubjectId, Species, Age, Description, Experimenters, Institution, Lab, Timezone})
        s.setValue(kGroup + e->objectName(), e->text().trimmed());
    s.setValue(kGroup + QStringLiteral("sex"), Sex->currentText());
    QDialog::accept();
}
