#include "clockfaceapp.h"

#include "errorreport.h"
#include "mainwindow.h"

TClockfaceApp::TClockfaceApp(int &argc, char **argv) : QApplication(argc, argv)
{ }

TClockfaceApp::~TClockfaceApp()
{
    // The window goes before the application object it needs.
    ErrorReport::SetOwner(nullptr);
    MainWindow.reset();
}

void TClockfaceApp::InitMainWindow()
{
    MainWindow = std::make_unique<TMainWindow>();
    // The report is owned by the window that stays on top, so it is never hidden below it.
    ErrorReport::SetOwner(MainWindow.get());
    MainWindow->show();
}
