#pragma once
// The About window: skinned like the main window, with the program's name
// and version, the web site and support address as links, and "Ok".

#include <QDialog>
#include <QLabel>

#include "UserServices.h"

class QPushButton;
class TSkinTitleBar;

// A blue, underlined text with the hand cursor that reports a left click.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent);

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 500;
    static constexpr int ClientHeight = 309;

    // Centred on owner; the links go to the desktop through services.
    TAboutForm(QWidget* owner, const TUserServices& services);

    TLinkLabel* lbWebSite() const { return FWebSite; }
    TLinkLabel* lbSupportEmail() const { return FSupportEmail; }
    QPushButton* btOk() const { return FOk; }
    TSkinTitleBar* TitleBar() const { return FTitleBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // There is no cancel button, so Escape does not close the window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildPicture();
    void BuildTexts();
    QLabel* AddLabel(const char* name, const QString& text, const QPoint& place, bool bold);

    const TUserServices& FServices;
    TSkinTitleBar* FTitleBar;
    TLinkLabel* FWebSite = nullptr;
    TLinkLabel* FSupportEmail = nullptr;
    QPushButton* FOk = nullptr;
};
