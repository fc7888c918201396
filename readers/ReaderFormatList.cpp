/*
 * Keeps two owned lists, one of extension entries and one of class entries, guarded by one mutex,
 * and passes every change on to the picture registry. Public methods take FLock and then call the
 * private Find, Bind and Drop helpers. Those helpers assume the lock is already held and never
 * take it, since std::mutex is not recursive. Entries sit behind unique_ptr, so the TClassEntry
 * pointers stored in extension entries stay valid when either vector grows or when other entries
 * are erased.
 */
#include "ReaderFormatList.h"

#include <strings.h>

#include "Exceptions.h"
#include "Picture.h"

namespace {

bool SameExtension(const std::string& a, const std::string& b)
{
    // The lengths are compared first so that the prefix comparison covers both whole strings; for
    // example "JPG" matches "jpg" but not "jpeg".
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

} // namespace

TFileFormatList::~TFileFormatList()
{
    ClearFormats();
}

int TFileFormatList::FindExtension(const std::string& extension) const
{
    if (extension.empty())
        return -1;
    for (size_t i = 0; i < FExtensions.size(); ++i)
        if (SameExtension(FExtensions[i]->Extension, extension))
            return static_cast<int>(i);
    return -1;
}

int TFileFormatList::FindClass(TGraphicClass readerClass) const
{
    for (size_t i = 0; i < FClasses.size(); ++i)
        if (FClasses[i]->ReaderClass == readerClass)
            return static_cast<int>(i);
    return -1;
}

int TFileFormatList::IndexOfExtension(const std::string& extension) const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FindExtension(extension);
}

int TFileFormatList::IndexOfClass(TGraphicClass readerClass) const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FindClass(readerClass);
}

TClassEntry* TFileFormatList::BindClass(TGraphicClass readerClass, const std::string& common)
{
    // A class that is already listed keeps its one entry however many extensions bind to it.
    const int index = FindClass(readerClass);
    TClassEntry* entry = nullptr;
    if (index < 0) {
        FClasses.push_back(std::make_unique<TClassEntry>());
        entry = FClasses.back().get();
        entry->ReaderClass = readerClass;
    } else {
        entry = FClasses[static_cast<size_t>(index)].get();
    }
    // An empty common description leaves the earlier one in place, while a non-empty one replaces
    // it for every extension of the class.
    if (!common.empty())
        entry->Description = common;
    // Each binding adds one to the count, so every caller that unbinds must take one away again.
    ++entry->ExtensionCount;
    return entry;
}

void TFileFormatList::DropClassEntry(TClassEntry* entry)
{
    const int index = FindClass(entry->ReaderClass);
    // Erasing the unique_ptr destroys the entry, so entry must not be used after this call.
    if (index >= 0)
        FClasses.erase(FClasses.begin() + index);
}

void TFileFormatList::AddFormat(const std::string& extension, const std::string& common,
                                const std::string& individual, TFormatKinds kinds, bool replace,
                                TGraphicClass readerClass)
{
    if (extension.empty())
        return;
    std::lock_guard<std::mutex> guard(FLock);
    const int index = FindExtension(extension);
    TExtensionEntry* entry = nullptr;
    if (index < 0) {
        FExtensions.push_back(std::make_unique<TExtensionEntry>());
        entry = FExtensions.back().get();
        entry->Extension = extension;
        entry->Description = individual;
        entry->Kinds = kinds;
        entry->ClassEntry = BindClass(readerClass, common);
    } else {
        if (!replace)
            throw EInvalidGraphic(Format("Attempt to register %s twice.", extension.c_str()));
        entry = FExtensions[static_cast<size_t>(index)].get();
        TClassEntry* old = entry->ClassEntry;
        // Rebinding to the same class changes nothing, so the counts stay as they were. Otherwise
        // the new class is bound before the old count falls: ".tif" moved from class A (count 1)
        // to B leaves B at 1 and A at 0, so A is dropped.
        if (old->ReaderClass != readerClass) {
            entry->ClassEntry = BindClass(readerClass, common);
            if (--old->ExtensionCount == 0)
                DropClassEntry(old);
        }
    }
    // On a replace, the extension keeps the description it had before, so a new individual text is
    // not used.
    const std::string& description =
        entry->Description.empty() ? entry->ClassEntry->Description : entry->Description;
    TPicture::RegisterFileFormat(extension, description, readerClass);
}

void TFileFormatList::RemoveFormat(const std::string& extension, TGraphicClass readerClass)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (extension.empty()) {
        const int index = FindClass(readerClass);
        if (index >= 0) {
            TClassEntry* entry = FClasses[static_cast<size_t>(index)].get();
            // Walks backwards so that an erase never shifts an entry not yet visited, and stops as
            // soon as the class has no bound extensions left.
            for (size_t i = FExtensions.size(); i-- > 0 && entry->ExtensionCount > 0;)
                if (FExtensions[i]->ClassEntry == entry) {
                    FExtensions.erase(FExtensions.begin() + static_cast<ptrdiff_t>(i));
                    --entry->ExtensionCount;
                }
            DropClassEntry(entry);
        }
        // This runs even when the class was not in the list.
        TPicture::UnregisterGraphicClass(readerClass);
        return;
    }
    const int index = FindExtension(extension);
    if (index < 0)
        return;
    TClassEntry* entry = FExtensions[static_cast<size_t>(index)]->ClassEntry;
    // The class stays registered while it still serves other extensions; only its last extension
    // removes it from the registry and from the list.
    if (--entry->ExtensionCount == 0) {
        TPicture::UnregisterGraphicClass(entry->ReaderClass);
        DropClassEntry(entry);
    }
    FExtensions.erase(FExtensions.begin() + index);
}

void TFileFormatList::ClearFormats()
{
    std::lock_guard<std::mutex> guard(FLock);
    for (const auto& entry : FClasses)
        TPicture::UnregisterGraphicClass(entry->ReaderClass);
    FClasses.clear();
    FExtensions.clear();
}

std::vector<TClassEntry> TFileFormatList::Classes() const
{
    std::lock_guard<std::mutex> guard(FLock);
    std::vector<TClassEntry> copies;
    // The copies are taken under the lock so callers can read them without it, but the ClassEntry
    // pointers inside copied extension entries still point into the live list.
    for (const auto& entry : FClasses)
        copies.push_back(*entry);
    return copies;
}

std::vector<TExtensionEntry> TFileFormatList::Extensions() const
{
    std::lock_guard<std::mutex> guard(FLock);
    std::vector<TExtensionEntry> copies;
    for (const auto& entry : FExtensions)
        copies.push_back(*entry);
    return copies;
}

TFileFormatList& ReaderFormatList()
{
    // Never destroyed: its destructor would unregister from a picture
    // registry that may already be gone at exit.
    static TFileFormatList* list = new TFileFormatList;
    return *list;
}
