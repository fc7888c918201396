// The reader family's format list and what it passes on to the picture
// registry. Each test starts from an empty registry and its own list.

#include <gtest/gtest.h>

#include "Exceptions.h"
#include "Picture.h"
#include "ReaderFormatList.h"
#include "TargaReader.h"

namespace {

class ReaderFormatListTest : public testing::Test {
protected:
    void SetUp() override { TPicture::ResetRegistry(); }
    void TearDown() override
    {
        FList.reset();
        TPicture::ResetRegistry();
    }

    std::string Description(const std::string& extension) const
    {
        const auto entries = TPicture::FileFormats();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->Extension == extension)
                return it->Description;
        return "<none>";
    }

    // Targa's five extensions and three of the bitmap's, as at start-up.
    void AddStartUpRows()
    {
        const TGraphicClass targa = TTargaGraphic::StaticClass(), bitmap = TBitmap::StaticClass();
        List().AddFormat("bmp", "Windows bitmaps", "", fkRaster, false, bitmap);
        List().AddFormat("msk", "", "", fkRaster, false, bitmap);
        List().AddFormat("rle", "Windows bitmaps", "Run length encoded Windows bitmaps", fkRaster, false, bitmap);
        List().AddFormat("win", "Truevision images", "", fkRaster, false, targa);
        for (const char* extension : {"vst", "vda", "tga", "icb"})
            List().AddFormat(extension, "", "", fkRaster, false, targa);
    }

    TFileFormatList& List() { return *FList; }

private:
    std::unique_ptr<TFileFormatList> FList = std::make_unique<TFileFormatList>();
};

} // namespace

TEST_F(ReaderFormatListTest, RegistrationsReachTheRegistryWithTheirDescriptions)
{
    AddStartUpRows();
    EXPECT_EQ(Description("msk"), "Windows bitmaps"); // the class's common description
    EXPECT_EQ(Description("rle"), "Run length encoded Windows bitmaps");
    EXPECT_EQ(Description("icb"), "Truevision images");
    for (const char* name : {"PHOTO.TGA", "photo.tga", ".Tga"})
        EXPECT_EQ(TPicture::ClassForExtension(ExtractFileExt(name).empty() ? name : ExtractFileExt(name)),
                  TTargaGraphic::StaticClass())
            << name;
    ASSERT_EQ(List().Classes().size(), 2u);
    EXPECT_EQ(List().Classes()[1].ExtensionCount, 5);
    EXPECT_EQ(List().IndexOfExtension("TGA"), 6);
    EXPECT_EQ(List().IndexOfExtension(""), -1);
    EXPECT_EQ(List().IndexOfClass(TTargaGraphic::StaticClass()), 1);
}

TEST_F(ReaderFormatListTest, ASecondRegistrationNeedsReplace)
{
    AddStartUpRows();
    const size_t entries = TPicture::FileFormats().size();
    try {
        List().AddFormat("tga", "", "", fkRaster, false, TBitmap::StaticClass());
        FAIL() << "no exception";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Attempt to register tga twice.");
    }
    EXPECT_EQ(TPicture::FileFormats().size(), entries);
    EXPECT_EQ(List().Classes()[1].ExtensionCount, 5);

    // Replacing rebinds the extension and keeps its own description.
    List().AddFormat("RLE", "", "", fkRaster, true, TTargaGraphic::StaticClass());
    EXPECT_EQ(TPicture::ClassForExtension("rle"), TTargaGraphic::StaticClass());
    EXPECT_EQ(Description("rle"), "Run length encoded Windows bitmaps");
    EXPECT_EQ(List().Classes()[0].ExtensionCount, 2);
    EXPECT_EQ(List().Classes()[1].ExtensionCount, 6);
    // Moving a class's last extension away drops the class from the list.
    List().AddFormat("bmp", "", "", fkRaster, true, TTargaGraphic::StaticClass());
    List().AddFormat("msk", "", "", fkRaster, true, TTargaGraphic::StaticClass());
    EXPECT_EQ(List().IndexOfClass(TBitmap::StaticClass()), -1);
    EXPECT_EQ(List().Classes().size(), 1u);
}

TEST_F(ReaderFormatListTest, RemovingFormats)
{
    AddStartUpRows();
    // The class keeps other extensions, so vst stays in the registry.
    List().RemoveFormat("vst", TTargaGraphic::StaticClass());
    EXPECT_EQ(List().IndexOfExtension("vst"), -1);
    EXPECT_EQ(TPicture::ClassForExtension("vst"), TTargaGraphic::StaticClass());
    List().RemoveFormat("unknown", TTargaGraphic::StaticClass());
    // A whole class leaves the list and the registry.
    List().RemoveFormat("", TTargaGraphic::StaticClass());
    EXPECT_EQ(List().IndexOfClass(TTargaGraphic::StaticClass()), -1);
    EXPECT_EQ(List().Extensions().size(), 3u);
    EXPECT_EQ(TPicture::ClassForExtension("tga"), nullptr);
    // Clearing unregisters what is left.
    List().ClearFormats();
    EXPECT_TRUE(List().Extensions().empty());
    EXPECT_EQ(TPicture::ClassForExtension("rle"), nullptr);
}
