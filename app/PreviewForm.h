#pragma once
// The preview window: borderless, always on top and skinned like the main
// window, beside which it sits. It shows one picture in a scrolling view
// with zoom, flips and a smoothing filter. The main window shows, hides and
// loads it; its "Close" asks the main window to hide it.

#include <QWidget>

#include "OptionRecords.h"

class QCheckBox;
class QPushButton;
class TPreviewLoader;
class TPreviewView;
class TSkinTitleBar;

class TPreviewForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 518;
    static constexpr int ClientHeight = 488;

    explicit TPreviewForm(QWidget* parent = nullptr);
    ~TPreviewForm() override;

    // Loads fileName into the view in the background; a failure empties it.
    void Load(const QString& fileName, int maxPixels = TConvertOptions{}.MaxPixels,
              bool autoOrient = TConvertOptions{}.AutoOrient);
    // Empties the view and forgets any load still on its way.
    void ClearView();
    // Hides the window with an empty view.
    void HideAndClear();
    // Whether a load is running or queued.
    bool Loading() const;

    TPreviewView* iv32Preview() const { return FView; }
    QCheckBox* cbAntialiased() const { return FAntialiased; }
    QPushButton* btZoomin() const { return FZoomIn; }
    QPushButton* btZoomout() const { return FZoomOut; }
    QPushButton* btFliph() const { return FFlipH; }
    QPushButton* btFlipv() const { return FFlipV; }
    QPushButton* btClose() const { return FClose; }
    TSkinTitleBar* TitleBar() const { return FTitleBar; }

signals:
    // "Close", the close image or the window manager asked to close it.
    void CloseRequested();
    // A load has finished and the view shows its result.
    void ImageShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildView();
    void BuildButtons();
    QPushButton* AddButton(const char* name, const QString& caption, const QRect& place);

    TSkinTitleBar* FTitleBar;
    TPreviewView* FView = nullptr;
    TPreviewLoader* FLoader;
    QCheckBox* FAntialiased = nullptr;
    QPushButton* FZoomIn = nullptr;
    QPushButton* FZoomOut = nullptr;
    QPushButton* FFlipH = nullptr;
    QPushButton* FFlipV = nullptr;
    QPushButton* FClose = nullptr;
};
