#pragma once
// The shared image list: 52 pictures of 16 x 16 used by the menus, the
// toolbars, the tab strip, the options list and the rows of the image list.
// Row states and target formats are indices into it, so the indices are
// fixed; a state value that has no picture of its own (a damaged list file
// can hold one) shows a neutral picture instead.

#include <QIcon>
#include <vector>

class TImageListPictures {
public:
    static constexpr int Count = 52;
    static constexpr int PictureSize = 16;

    static const TImageListPictures& Instance();

    // The picture at index, or a null icon outside 0..Count-1.
    QIcon Picture(int index) const;
    // The picture of a row state; the neutral picture for a value that is
    // not one of the four row states.
    QIcon StatePicture(int state) const;
    const QIcon& NeutralPicture() const { return FNeutral; }
    // The picture at index for a checkable menu item: checked, it carries a
    // check mark. A menu draws a checked item's picture in place of the
    // indicator, so without the mark the item would look the same either way.
    QIcon CheckablePicture(int index) const;

private:
    TImageListPictures();
    std::vector<QIcon> FPictures;
    QIcon FNeutral;
};
