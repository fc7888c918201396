#pragma once
// The files a run could not convert, each with its reason, in a list the
// user can copy (one line a file: path, tab, reason) to retry them later.

#include <QDialog>
#include <vector>

#include "FailureList.h"

class QTreeWidget;

class TFailedFilesForm : public QDialog {
    Q_OBJECT
public:
    TFailedFilesForm(QWidget* owner, const std::vector<TFailedFile>& failures);

    QTreeWidget* lvFailedFiles() const { return FList; }
    // Puts the list on the clipboard.
    void CopyList();

private:
    QTreeWidget* FList;
    std::vector<TFailedFile> FFailures;
};
