/*
 * A resizable dialog listing failed files in a two-column tree, with Copy and Close buttons. The
 * constructor copies the failure vector into FFailures, so the rows and the clipboard text come
 * from the dialog's own copy even if the caller's vector changes later.
 */
#include "FailedFilesForm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFailedFilesForm::TFailedFilesForm(QWidget* owner, const std::vector<TFailedFile>& failures)
    : QDialog(owner), FList(new QTreeWidget), FFailures(failures)
{
    setObjectName("FailedFilesForm");
    setWindowTitle("Failed files");
    resize(720, 360);

    FList->setObjectName("lvFailedFiles");
    FList->setHeaderLabels({"File", "Reason"});
    FList->setRootIsDecorated(false);
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const TFailedFile& failure : FFailures) {
        auto* row = new QTreeWidgetItem({QString::fromStdString(failure.FileName), QString::fromStdString(failure.Reason)});
        // The tooltips show the full path and reason when a column is too narrow for them.
        row->setToolTip(0, row->text(0));
        row->setToolTip(1, row->text(1));
        FList->addTopLevelItem(row);
    }
    FList->header()->resizeSection(0, 300);

    auto* copy = new QPushButton("Copy");
    copy->setObjectName("btCopy");
    copy->setToolTip("Copy the list: one line a file, its path and reason separated by a tab");
    connect(copy, &QPushButton::clicked, this, &TFailedFilesForm::CopyList);
    auto* close = new QPushButton("Close");
    close->setObjectName("btClose");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The buttons are created without a parent; adding them to the layouts set on the dialog makes
    // them its children.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FList, 1);
    layout->addLayout(buttons);
}

void TFailedFilesForm::CopyList()
{
    // The text is built from FFailures, not from the rows on screen.
    QGuiApplication::clipboard()->setText(QString::fromStdString(FailureListText(FFailures)));
}
