#pragma once
// The application object: its title, its look, and the error display that
// shows an exception escaping a command as a message box.

#include <QApplication>

class TRastivaApplication : public QApplication {
    Q_OBJECT
public:
    TRastivaApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The flat look of the program's windows: style, palette, font and the
// style sheet of menus, toolbars, tabs, list and progress bar.
void ApplyRastivaLook(QApplication& application);
