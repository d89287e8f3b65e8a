#pragma once

#include <QApplication>
#include <memory>

class TMainWindow;

// The clock program's application: it makes the one main window and owns it.
class TClockfaceApp : public QApplication
{
public:
    TClockfaceApp(int &argc, char **argv);
    ~TClockfaceApp() override;

    // Creates and shows the main window; the error report belongs to it.
    void InitMainWindow();
    TMainWindow *GetMainWindow() const { return MainWindow.get(); }

private:
    std::unique_ptr<TMainWindow> MainWindow;
};
