#pragma once
// The splash window shown while the main window is created.

#include <QPixmap>
#include <QWidget>

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int FormWidth = 462;
    static constexpr int FormHeight = 262;

    explicit TSplashForm(QWidget* parent = nullptr);

    // Shows the window and processes events until it has been painted (or a
    // short while has passed, on a display that never exposes it).
    void ShowAndPaint();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap FPicture;
    bool FPainted = false;
};
