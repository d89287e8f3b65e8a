// The English interface on a real X server: the file menu open and the display-parameter
// dialog, each read back from its widgets and taken from the screen. The pictures are kept
// beside the test (english-menu.png, english-dialog.png) for a look.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>

#include "dataproc.h"
#include "dialogs.h"
#include "language.h"
#include "leftopen.h"
#include "mdiclient.h"
#include "plxapp.h"

namespace {

// The screen's picture of a shown widget, after the server has drawn it.
QImage Shot(QWidget *w)
{
    QTest::qWait(300);
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    return w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Colours in a picture, counted up to `enough`: a blank or one-colour area has one or two.
int Colours(const QImage &image, int enough)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < enough; ++y)
        for (int x = 0; x < image.width() && seen.size() < enough; ++x)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

void Keep(const QImage &image, const QString &name)
{
    image.save(QDir(QCoreApplication::applicationDirPath()).filePath(name));
}

} // namespace

class tst_EnglishScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        TPlxApp::InitApplication();
        QVERIFY(Language::Install(Language::Lang::English));
    }
    void cleanup() { CheckNoWindowLeftOpen(); }

    void fileMenu()
    {
        TPlxData store;
        TPlxApp app(store);
        app.move(0, 0);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QAction *file = app.menuBar()->actions().at(0);
        QCOMPARE(file->text(), QStringLiteral("&File"));
        QMenu *menu = file->menu();
        menu->popup(app.menuBar()->mapToGlobal(app.menuBar()->actionGeometry(file).bottomLeft()));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QStringList items;
        for (const QAction *a : menu->actions())
            if (!a->isSeparator())
                items << a->text();
        QCOMPARE(items,
            QStringList({QStringLiteral("&Open...\tCtrl + O"), QStringLiteral("&Recent files"),
                QStringLiteral("Export to NW&B..."), QStringLiteral("Print &setup..."),
                QStringLiteral("&Print\tCtrl + P"), QStringLiteral("E&xit\tAlt + F4")}));
        // Each item's label and key lie side by side within the menu's width.
        for (const QAction *a : menu->actions())
            QVERIFY(menu->rect().contains(menu->actionGeometry(const_cast<QAction *>(a))));
        const QImage picture = Shot(menu);
        Keep(picture, QStringLiteral("english-menu.png"));
        QVERIFY(Colours(picture, 3) >= 3); // text on the menu's ground, not an empty box
        menu->close();
    }

    void displayDialog()
    {
        DisplayStruct param = kNewWindowParam;
        TDisplayParamDialog dialog(nullptr, 2, param);
        dialog.move(40, 40);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Display Parameters"));
        const auto label
            = [&](const char *name) { return dialog.findChild<QLabel *>(QString::fromLatin1(name))->text(); };
        QCOMPARE(label("label101"), QStringLiteral("&Bin width (ms)"));
        QCOMPARE(label("label108"), QStringLiteral("&Trials shown"));
        QCOMPARE(label("labelColor"), QStringLiteral("Co&lour"));
        QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("button801"))->text(), QStringLiteral("&Apply to all"));
        // Every label's text and every button inside the dialog, none over another (the
        // template's label boxes overlap; the texts in them must not).
        QList<QRect> taken;
        for (const QWidget *w : dialog.findChildren<QWidget *>()) {
            QRect used = w->geometry();
            if (const auto *l = qobject_cast<const QLabel *>(w))
                used.setWidth(l->fontMetrics().horizontalAdvance(l->text().remove(QLatin1Char('&'))));
            else if (!qobject_cast<const QPushButton *>(w))
                continue;
            QVERIFY(dialog.rect().contains(used));
            for (const QRect &r : taken)
                QVERIFY2(!r.intersects(used), qPrintable(w->objectName()));
            taken << used;
        }
        const QImage picture = Shot(&dialog);
        Keep(picture, QStringLiteral("english-dialog.png"));
        QVERIFY(Colours(picture, 3) >= 3);
    }
};

QTEST_MAIN(tst_EnglishScreen)
#include "tst_englishscreen.moc"
