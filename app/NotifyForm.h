#pragma once
// The summary window of a batch run: skinned like the main window, it shows
// the task count, the converted, failed and skipped files and the
// destination, and lists the failed files on request.

#include <QDialog>
#include <functional>
#include <vector>

#include "FailureList.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TSkinTitleBar;

class TNotifyForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 518;
    static constexpr int ClientHeight = 236;

    // Centred on owner.
    explicit TNotifyForm(QWidget* owner);

    // The counts in the "%d  images" format.
    void SetCounts(int taskCount, int succeeded, int failed, int skipped = 0);
    // The files "Show failed files" lists; the button is enabled when there are any.
    void SetFailedFiles(std::vector<TFailedFile> failures);
    // How the list of failed files is shown (the desktop's modal run by default).
    void SetShowModal(std::function<void(QDialog& window)> showModal) { FShowModal = std::move(showModal); }
    // The destination; its hint shows the same text.
    void SetDestination(const QString& path);

    QLabel* lbTaskCount() const { return FTaskCount; }
    QLabel* lbSucceeded() const { return FSucceeded; }
    QLabel* lbFailed() const { return FFailed; }
    QLabel* lbSkipped() const { return FSkipped; }
    QPushButton* btShowFailed() const { return FShowFailed; }
    QLineEdit* etPath() const { return FPath; }
    TSkinTitleBar* TitleBar() const { return FTitleBar; }

    static QString ImagesText(int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* AddCaptionRow(const QString& caption, int top);
    void ShowFailedFiles();

    TSkinTitleBar* FTitleBar;
    QLabel* FTaskCount;
    QLabel* FSucceeded;
    QLabel* FFailed;
    QLabel* FSkipped;
    QLineEdit* FPath;
    QPushButton* FShowFailed;
    std::vector<TFailedFile> FFailures;
    std::function<void(QDialog& window)> FShowModal;
};
