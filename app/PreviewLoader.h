#pragma once
// Loads the preview's pictures off the GUI thread. Each load uses its own
// engine, so it shares nothing with a batch run but the format registry,
// which guards itself. One load runs at a time; a request made meanwhile
// waits, and only the newest such request is kept.

#include <QImage>
#include <QObject>
#include <QString>
#include <mutex>

#include "OptionRecords.h"

class QThread;

// Loads fileName as the batch run's load step would, with white behind any
// transparency, turned upright by its camera orientation unless autoOrient is
// off; a null image when the file cannot be loaded.
QImage LoadPreviewImage(const QString& fileName, int maxPixels = TConvertOptions{}.MaxPixels, bool autoOrient = TConvertOptions{}.AutoOrient);

class TPreviewLoader : public QObject {
    Q_OBJECT
public:
    explicit TPreviewLoader(QObject* parent = nullptr);
    // Waits for a load still running; its result is dropped.
    ~TPreviewLoader() override;

    // Starts loading fileName, or queues it behind the load that is running;
    // pictures beyond maxPixels (the user's limit) are refused, and photos
    // are turned upright as the user's AutoOrient option says.
    void Load(const QString& fileName, int maxPixels = TConvertOptions{}.MaxPixels, bool autoOrient = TConvertOptions{}.AutoOrient);
    // Drops the result of the running load and any queued request.
    void Cancel();
    bool Busy() const { return FThread != nullptr; }

signals:
    // The picture of the newest request (null when it failed to load).
    void Loaded(const QImage& image, const QString& fileName);
    void BusyChanged(bool busy);
    // The worker has left its result (queued to this object's thread).
    void ResultReady();

private:
    void Start(const QString& fileName, int maxPixels, bool autoOrient);
    void TakeResult();
    void Finished(const QImage& image, const QString& fileName, unsigned generation);

    QThread* FThread = nullptr;
    QString FQueued;
    int FQueuedMaxPixels = 0;
    bool FQueuedAutoOrient = true;
    bool FHasQueued = false;
    unsigned FGeneration = 0;
    // The worker's result, handed over under the lock: the queued signal
    // only says that it is there.
    std::mutex FResultLock;
    QImage FResultImage;
    QString FResultFile;
    unsigned FResultGeneration = 0;
};
