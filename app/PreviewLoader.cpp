/*
 * Runs LoadPreviewImage on one worker QThread at a time and hands each result back to the loader's
 * own thread. Load starts a thread or, while one runs, overwrites the single queued request; a
 * generation counter, raised by every Load, Cancel and Start, tells which result is still wanted.
 * The worker leaves its result under FResultLock and emits ResultReady, which reaches TakeResult
 * through a queued connection; Finished then joins and deletes the thread, emits Loaded only when
 * no newer request or Cancel came in between, and either starts the queued request or reports that
 * loading is over.
 */
#include "PreviewLoader.h"

#include <QThread>

#include "ConvertEngine.h"

namespace {

constexpr TColor White = 0xFFFFFF;

// The engine's options with every loader's background set to white.
TConvertOptions WhiteBackgrounds()
{
    TConvertOptions options;
    options.MetaBackColor = White;
    options.IconBackColor = White;
    options.GifOptions.BackColor = White;
    options.PngOptions.UseCustomColor = false;
    options.PngOptions.BackColor = White;
    return options;
}

// Copies the working bitmap row by row into an opaque image.
QImage ToImage(const TBitmap32& bitmap)
{
    // A zero-sized bitmap or a failed allocation gives a null image, which the view shows as
    // empty.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const TColor32* source = bitmap.ScanLine(y);
        auto* dest = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x)
            dest[x] = source[x] | 0xFF000000u;
    }
    return image;
}

} // namespace

QImage LoadPreviewImage(const QString& fileName, int maxPixels, bool autoOrient)
{
    try {
        TConvertEngine engine;
        engine.SetOptions(WhiteBackgrounds());
        // These two come after SetOptions, which replaces the whole option set.
        engine.Options().MaxPixels = maxPixels;
        engine.Options().AutoOrient = autoOrient;
        engine.LoadImage(fileName.toStdString());
        // Shown as the targets without transparency see it: over white.
        engine.Flatten();
        return ToImage(engine.Image());
    } catch (...) {
        // Whatever went wrong, the preview shows an empty view and no message.
        return {};
    }
}

TPreviewLoader::TPreviewLoader(QObject* parent) : QObject(parent)
{
    // Queued, so TakeResult runs on the loader's thread although ResultReady is emitted from the
    // worker.
    connect(this, &TPreviewLoader::ResultReady, this, &TPreviewLoader::TakeResult, Qt::QueuedConnection);
}

TPreviewLoader::~TPreviewLoader()
{
    // The worker's function uses this object, so it must end before the object is gone.
    if (FThread != nullptr) {
        FThread->wait();
        delete FThread;
    }
}

void TPreviewLoader::Load(const QString& fileName, int maxPixels, bool autoOrient)
{
    // Example: A runs with generation 1; Load(B) raises it to 2 and queues B; Load(C) raises it to
    // 3 and replaces B. A ends with 1, which is not 3, so its picture is dropped, and C starts
    // with 4.
    if (FThread != nullptr) {
        // The running load's picture is no longer wanted.
        ++FGeneration;
        FQueued = fileName;
        FQueuedMaxPixels = maxPixels;
        FQueuedAutoOrient = autoOrient;
        FHasQueued = true;
        return;
    }
    Start(fileName, maxPixels, autoOrient);
}

void TPreviewLoader::Cancel()
{
    // The running thread is not stopped: its result is dropped by the generation check, and
    // BusyChanged(false) still follows when it ends.
    ++FGeneration;
    FHasQueued = false;
}

void TPreviewLoader::Start(const QString& fileName, int maxPixels, bool autoOrient)
{
    const unsigned generation = ++FGeneration;
    // The worker gets its arguments as copies and touches the loader only through the result
    // fields under the lock.
    FThread = QThread::create([this, fileName, maxPixels, autoOrient, generation] {
        QImage image = LoadPreviewImage(fileName, maxPixels, autoOrient);
        {
            std::lock_guard<std::mutex> guard(FResultLock);
            FResultImage = std::move(image);
            FResultFile = fileName;
            FResultGeneration = generation;
        }
        emit ResultReady();
    });
    FThread->start();
    emit BusyChanged(true);
}

void TPreviewLoader::TakeResult()
{
    QImage image;
    QString fileName;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> guard(FResultLock);
        image = std::move(FResultImage);
        fileName = std::move(FResultFile);
        generation = FResultGeneration;
    }
    Finished(image, fileName, generation);
}

void TPreviewLoader::Finished(const QImage& image, const QString& fileName, unsigned generation)
{
    // ResultReady is the worker's last step, so this wait only covers the thread's exit.
    FThread->wait();
    delete FThread;
    FThread = nullptr;
    if (generation == FGeneration)
        emit Loaded(image, fileName);
    if (FHasQueued) {
        FHasQueued = false;
        // Returning here skips BusyChanged(false), so the view stays busy straight through to the
        // queued load.
        Start(FQueued, FQueuedMaxPixels, FQueuedAutoOrient);
        return;
    }
    emit BusyChanged(false);
}
