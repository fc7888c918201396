/*
 * Exercises the picture's registry of file formats, which maps extensions to graphic classes, and
 * the loading that goes through it. The registry is seeded with four platform entries on first
 * use. Each fixture test resets it before and after, so registrations never carry over between
 * tests. Lookups ignore case and a leading dot and return the newest match, and unregistering a
 * class also drops the entries of its descendants. Loading picks the class from the file's
 * extension, forwards the new graphic's progress to the picture, and keeps the earlier graphic
 * when anything fails, which the probe classes check by counting live instances.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Bitmap.h"
#include "Exceptions.h"
#include "Icon.h"
#include "Metafile.h"
#include "Picture.h"
#include "Stream.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// Counts its live instances, so a test can see that a graphic was released.
class TProbeGraphic : public TGraphic {
    // Paired with the define after the class, which names TGraphic as the parent; that parent link
    // is what lets unregistering a base class also remove this class's entries.
    RASTIVA_GRAPHIC_CLASS()
public:
    TProbeGraphic() { ++Live; }
    ~TProbeGraphic() override { --Live; }
    // Shared by every probe subclass, since their construction and destruction run these bodies
    // too; the fixture's teardown expects it back at 0.
    static inline int Live = 0;

    int Width() const override { return FWidth; }
    int Height() const override { return 1; }
    // The file's size becomes the width; progress is reported on the way.
    void LoadFromStream(TStream& stream) override
    {
        // These two calls are what the picture's OnProgress receives in the load test, in this
        // order and with this graphic as sender.
        Progress(TProgressStage::psStarting, 0, false, TRect{}, "reading");
        // A 7-byte file gives width 7, which the load test reads back through the picture's Width.
        FWidth = static_cast<int>(stream.Size());
        Progress(TProgressStage::psEnding, 100, true, Rect(0, 0, FWidth, 1), "");
    }
    void SaveToStream(TStream&) override {}
    void Draw(TCanvas&, const TRect&) const override {}

private:
    int FWidth = 0;
};
RASTIVA_DEFINE_GRAPHIC_CLASS(TProbeGraphic, TGraphic)

class TDerivedProbeGraphic : public TProbeGraphic {
    RASTIVA_GRAPHIC_CLASS()
};
// Descends from the probe, so unregistering the probe class removes this class's entries as well,
// but not the other way round.
RASTIVA_DEFINE_GRAPHIC_CLASS(TDerivedProbeGraphic, TProbeGraphic)

class TOtherGraphic : public TProbeGraphic {
    RASTIVA_GRAPHIC_CLASS()
};
// A second probe descendant, used where a newer registration must shadow an older one for the same
// extension.
RASTIVA_DEFINE_GRAPHIC_CLASS(TOtherGraphic, TProbeGraphic)

class TUnrelatedGraphic : public TGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    int Width() const override { return 0; }
    int Height() const override { return 0; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    void Draw(TCanvas&, const TRect&) const override {}
};
// Has no probe ancestry, so unregistering probe classes leaves its entries in place.
RASTIVA_DEFINE_GRAPHIC_CLASS(TUnrelatedGraphic, TGraphic)

class TBrokenGraphic : public TProbeGraphic {
    RASTIVA_GRAPHIC_CLASS()
public:
    // Every load fails with this message; the failing-load test expects it passed through
    // unchanged and the new instance released.
    void LoadFromStream(TStream&) override { throw EInvalidGraphic("Cannot load image. Broken probe file."); }
};
RASTIVA_DEFINE_GRAPHIC_CLASS(TBrokenGraphic, TProbeGraphic)

std::string LoadError(TPicture& picture, const std::string& fileName)
{
    // Turns the outcome into one comparable string: the EInvalidGraphic message, or a marker when
    // the load succeeds; other exception types pass through to the caller.
    try {
        picture.LoadFromFile(fileName);
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

std::vector<std::string> Extensions(const std::vector<TFileFormatEntry>& entries)
{
    std::vector<std::string> result;
    // Keeps registry order, since the tests compare whole ordered lists.
    for (const auto& entry : entries)
        result.push_back(entry.Extension);
    return result;
}

class PictureRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { TPicture::ResetRegistry(); }
    void TearDown() override
    {
        TPicture::ResetRegistry();
        // Each test's pictures are destroyed before TearDown runs, so a nonzero count here means a
        // graphic was never released.
        EXPECT_EQ(TProbeGraphic::Live, 0);
    }
};

} // namespace

TEST(FileNameTest, SplitsPathNameAndExtension)
{
    struct Case {
        const char* Path;
        const char* Folder;
        const char* Name;
        const char* Extension;
    } cases[] = {
        {"photo.tga", "", "photo.tga", ".tga"},
        {"/in/PHOTO.TGA", "/in/", "PHOTO.TGA", ".TGA"},
        {"x.tar.gz", "", "x.tar.gz", ".gz"},
        {"/a.b/c", "/a.b/", "c", ""},
        {"noext", "", "noext", ""},
        {"dir/", "dir/", "", ""},
        {"a.", "", "a.", "."},
        {"", "", "", ""},
    };
    // The folder keeps its trailing separator, the extension is taken only after the last
    // separator (so "/a.b/c" has none), and a trailing dot yields ".".
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.Path), c.Folder) << c.Path;
        EXPECT_EQ(ExtractFileName(c.Path), c.Name) << c.Path;
        EXPECT_EQ(ExtractFileExt(c.Path), c.Extension) << c.Path;
    }
    // Only ASCII letters are lowered; the non-ASCII letter at the end comes back unchanged.
    EXPECT_EQ(LowerCase("PhOTO.TGA-1_Ä"), "photo.tga-1_Ä");
}

TEST_F(PictureRegistryTest, SeedsThePlatformGraphicsOnFirstUse)
{
    // Even when the first call registers something, the platform's entries come first.
    TPicture::RegisterFileFormat("BMP", "Probe", TProbeGraphic::StaticClass());
    // Four seeded entries plus the probe: its uppercase "BMP" is stored as "bmp" and appended
    // after the seeded bitmap entry.
    auto formats = TPicture::FileFormats();
    ASSERT_EQ(formats.size(), 5u);
    struct Seed {
        const char* Extension;
        const char* Description;
        TGraphicClass Class;
    } seeds[] = {
        {"wmf", "Metafiles", TMetafile::StaticClass()},
        {"emf", "Enhanced Metafiles", TMetafile::StaticClass()},
        {"ico", "Icons", TIcon::StaticClass()},
        {"bmp", "Bitmaps", TBitmap::StaticClass()},
    };
    for (size_t i = 0; i < std::size(seeds); ++i) {
        EXPECT_EQ(formats[i].Extension, seeds[i].Extension);
        EXPECT_EQ(formats[i].Description, seeds[i].Description);
        EXPECT_EQ(formats[i].GraphicClass, seeds[i].Class);
    }
    EXPECT_EQ(formats[4].Extension, "bmp");
    // Both "bmp" entries stay listed, but lookup returns the newer one.
    EXPECT_EQ(TPicture::ClassForExtension("bmp"), TProbeGraphic::StaticClass());

    // Unregistering as the first call removes from the seeded list.
    TPicture::ResetRegistry();
    // Removes both the wmf and emf entries, since they share TMetafile's class.
    TPicture::UnregisterGraphicClass(TMetafile::StaticClass());
    EXPECT_EQ((std::vector<std::string>{"ico", "bmp"}), Extensions(TPicture::FileFormats()));
    EXPECT_EQ(TPicture::ClassForExtension(".ICO"), TIcon::StaticClass());
    EXPECT_EQ(TPicture::ClassForExtension("wmf"), nullptr);
}

TEST_F(PictureRegistryTest, NewestRegistrationWinsWhateverTheCase)
{
    TPicture::RegisterFileFormat("TGA", "Older", TProbeGraphic::StaticClass());
    TPicture::RegisterFileFormat(".tga", "Newer", TOtherGraphic::StaticClass());
    TPicture::RegisterFileFormat("jpg", "Unrelated", TUnrelatedGraphic::StaticClass());

    auto formats = TPicture::FileFormats();
    ASSERT_EQ(formats.size(), 7u); // the older entry is kept, only shadowed
    EXPECT_EQ(formats[4].Extension, "tga");
    EXPECT_EQ(formats[4].Description, "Older");
    EXPECT_EQ(formats[5].Extension, "tga");
    // Lookup folds case and strips a leading dot before comparing, so each spelling finds the
    // newer entry.
    for (const char* asked : {"tga", "TGA", ".Tga"})
        EXPECT_EQ(TPicture::ClassForExtension(asked), TOtherGraphic::StaticClass()) << asked;
    // Only whole extensions match: a prefix or an empty string gives nullptr.
    EXPECT_EQ(TPicture::ClassForExtension("tg"), nullptr);
    EXPECT_EQ(TPicture::ClassForExtension(""), nullptr);

    // Removing the newer class uncovers the older registration.
    TPicture::UnregisterGraphicClass(TOtherGraphic::StaticClass());
    EXPECT_EQ(TPicture::ClassForExtension("tga"), TProbeGraphic::StaticClass());
}

TEST_F(PictureRegistryTest, UnregisteringAClassRemovesItsDescendants)
{
    TPicture::RegisterFileFormat("prb", "Probe", TProbeGraphic::StaticClass());
    TPicture::RegisterFileFormat("drv", "Derived", TDerivedProbeGraphic::StaticClass());
    TPicture::RegisterFileFormat("unr", "Unrelated", TUnrelatedGraphic::StaticClass());
    // The same class registered twice; both entries go when the class is unregistered.
    TPicture::RegisterFileFormat("prb2", "Probe", TProbeGraphic::StaticClass());

    // A descendant does not take its parent along.
    TPicture::UnregisterGraphicClass(TDerivedProbeGraphic::StaticClass());
    EXPECT_EQ((std::vector<std::string>{"wmf", "emf", "ico", "bmp", "prb", "unr", "prb2"}),
              Extensions(TPicture::FileFormats()));

    TPicture::RegisterFileFormat("drv", "Derived", TDerivedProbeGraphic::StaticClass());
    // Removes prb, prb2 and the re-added drv, which descends from the probe; unr stays.
    TPicture::UnregisterGraphicClass(TProbeGraphic::StaticClass());
    EXPECT_EQ((std::vector<std::string>{"wmf", "emf", "ico", "bmp", "unr"}), Extensions(TPicture::FileFormats()));

    // The base of everything empties the registry.
    TPicture::UnregisterGraphicClass(TGraphic::StaticClass());
    EXPECT_TRUE(TPicture::FileFormats().empty());
}

TEST_F(PictureRegistryTest, LoadsThroughTheRegisteredClassAndOwnsTheGraphic)
{
    TempDir dir;
    // Sizes 7 and 3 become the widths the two loads report.
    testsupport::WriteBytes(dir.File("PHOTO.TGA"), std::vector<uint8_t>(7));
    testsupport::WriteBytes(dir.File("photo.tga"), std::vector<uint8_t>(3));
    TPicture::RegisterFileFormat("tga", "Probe", TProbeGraphic::StaticClass());

    TPicture picture;
    std::vector<TProgressStage> stages;
    const TGraphic* sender = nullptr;
    picture.OnProgress = [&](TGraphic& from, TProgressStage stage, int, bool, const TRect&, const std::string&) {
        stages.push_back(stage);
        sender = &from;
    };

    picture.LoadFromFile(dir.File("PHOTO.TGA"));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_EQ(picture.Graphic()->ClassType(), TProbeGraphic::StaticClass());
    EXPECT_EQ(picture.Width(), 7);
    // The progress sender is the graphic the picture now owns.
    EXPECT_EQ(sender, picture.Graphic());
    EXPECT_EQ((std::vector<TProgressStage>{TProgressStage::psStarting, TProgressStage::psEnding}), stages);

    // A second load replaces the graphic: the new width shows, and the live count proves the old
    // instance was destroyed.
    picture.LoadFromFile(dir.File("photo.tga"));
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(TProbeGraphic::Live, 1); // the first graphic was released

    // A null graphic releases the owned one, after which the picture reports width 0.
    picture.SetGraphic(nullptr);
    EXPECT_EQ(TProbeGraphic::Live, 0);
    EXPECT_EQ(picture.Width(), 0);
}

TEST_F(PictureRegistryTest, UnknownExtensionRaisesAndKeepsThePicture)
{
    TempDir dir;
    // A folder named shots.tga holds a file without an extension, so the extension must come from
    // the file name alone.
    std::filesystem::create_directory(dir.File("shots.tga"));
    for (const char* name : {"a.ppm", "shots.tga/raw", "noext"})
        testsupport::WriteBytes(dir.File(name), std::vector<uint8_t>(2));
    TPicture::RegisterFileFormat("tga", "Probe", TProbeGraphic::StaticClass());

    TPicture picture;
    // An existing graphic whose survival through every failed load is checked at the end.
    picture.SetGraphic(std::make_unique<TProbeGraphic>());
    struct Case {
        std::string File;
        const char* Message;
    } cases[] = {
        {dir.File("a.ppm"), "Unknown picture file extension (.ppm)"},
        {dir.File("A.PPM"), "Unknown picture file extension (.PPM)"},
        {dir.File("noext"), "Unknown picture file extension (.)"},
        {dir.File("shots.tga/raw"), "Unknown picture file extension (.)"}, // a dotted folder does not count
    };
    // The message shows the extension as given, keeping its case; with none it shows only the dot.
    for (const auto& c : cases)
        EXPECT_EQ(LoadError(picture, c.File), c.Message) << c.File;
    EXPECT_EQ(TProbeGraphic::Live, 1);
    EXPECT_NE(picture.Graphic(), nullptr);
}

TEST_F(PictureRegistryTest, FailingLoadReleasesTheNewGraphicAndPassesTheError)
{
    TempDir dir;
    testsupport::WriteBytes(dir.File("bad.brk"), std::vector<uint8_t>(4));
    testsupport::WriteBytes(dir.File("good.prb"), std::vector<uint8_t>(5));
    TPicture::RegisterFileFormat("brk", "Broken", TBrokenGraphic::StaticClass());
    TPicture::RegisterFileFormat("prb", "Probe", TProbeGraphic::StaticClass());
    // Registered so the missing file below passes the extension lookup and fails only once its
    // stream is read.
    TPicture::RegisterFileFormat("gone", "Probe", TProbeGraphic::StaticClass());

    TPicture picture;
    picture.LoadFromFile(dir.File("good.prb"));
    EXPECT_EQ(LoadError(picture, dir.File("bad.brk")), "Cannot load image. Broken probe file.");
    // Only the earlier good graphic remains: the broken instance made for the failed load was
    // counted through the probe constructor and then destroyed.
    EXPECT_EQ(TProbeGraphic::Live, 1);
    EXPECT_EQ(picture.Width(), 5); // the earlier graphic stays

    // A missing file fails inside the graphic's own load, and is released the same way.
    EXPECT_THROW(picture.LoadFromFile(dir.File("missing.gone")), EStreamError);
    EXPECT_EQ(TProbeGraphic::Live, 1);
}

TEST_F(PictureRegistryTest, ConcurrentLookupsSeeTheSeededRegistry)
{
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    // No registration happens after the reset, so the four workers race on first use; each of
    // their 2000 lookups must still find the seeded bmp or emf entry.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&wrong] {
            for (int i = 0; i < 500; ++i)
                if (TPicture::ClassForExtension(i % 2 ? "BMP" : "emf") == nullptr)
                    ++wrong;
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
    // The registry still holds exactly the four seeded entries after the concurrent first use.
    EXPECT_EQ(TPicture::FileFormats().size(), 4u);
}
