#pragma once
// The summary window of a batch run: skinned like the main window, it shows
// the task count, the converted and failed files and the destination.

#include <QDialog>

class QLabel;
class QLineEdit;
class TSkinTitleBar;

class TNotifyForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 518;
    static constexpr int ClientHeight = 168;

    // Centred on owner.
    explicit TNotifyForm(QWidget* owner);

    // The counts in the "%d  images" format.
    void SetCounts(int taskCount, int succeeded, int failed);
    // The destination; its hint shows the same text.
    void SetDestination(const QString& path);

    QLabel* lbTaskCount() const { return FTaskCount; }
    QLabel* lbSucceeded() const { return FSucceeded; }
    QLabel* lbFailed() const { return FFailed; }
    QLineEdit* etPath() const { return FPath; }
    TSkinTitleBar* TitleBar() const { return FTitleBar; }

    static QString ImagesText(int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* AddCaptionRow(const QString& caption, int top);

    TSkinTitleBar* FTitleBar;
    QLabel* FTaskCount;
    QLabel* FSucceeded;
    QLabel* FFailed;
    QLineEdit* FPath;
};
