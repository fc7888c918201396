/*
 * A combo box whose first entry opens a colour picker and whose other entries each hold a colour
 * value in the user data role, with a small swatch icon. Every selection goes through SelectEntry,
 * which records the index in FCurrent and emits ColorChanged; SetColor reuses an entry with the
 * same value or appends a numbered custom one.
 */
#include "ColorBox.h"

#include <QPainter>
#include <QPixmap>

namespace {

constexpr int ColorRole = Qt::UserRole;
constexpr int SwatchSize = 12;

QIcon Swatch(const QColor& colour)
{
    QPixmap picture(SwatchSize, SwatchSize);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(0, 0, SwatchSize - 1, SwatchSize - 1);
    return QIcon(picture);
}

} // namespace

TColorBox::TColorBox(TPickColor pickColor, QWidget* parent) : QComboBox(parent), FPickColor(std::move(pickColor))
{
    setMaxVisibleItems(16);
    setIconSize({SwatchSize, SwatchSize});
    addItem(CustomEntry);
    for (const TNamedColor& entry : NamedColors())
        addItem(Swatch(ToQColor(entry.Value)), QString::fromLatin1(entry.Name), entry.Value);
    connect(this, &QComboBox::activated, this, &TColorBox::EntryActivated);
    SetColor(clWhite);
}

QColor TColorBox::ToQColor(TColor value)
{
    const TColor rgb = ColorToRGB(value);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor TColorBox::Color() const
{
    // Before any selection FCurrent is -1 and the result is white.
    return FCurrent < 0 ? clWhite : itemData(FCurrent, ColorRole).toInt();
}

void TColorBox::SetColor(TColor value)
{
    // The Custom... entry has no data, so it never matches.
    int index = findData(value, ColorRole);
    if (index < 0)
        index = AddCustomEntry(value);
    SelectEntry(index);
}

void TColorBox::SelectEntry(int index)
{
    FCurrent = index;
    setCurrentIndex(index);
    emit ColorChanged(Color());
}

int TColorBox::AddCustomEntry(TColor value)
{
    ++FCustomCount;
    addItem(Swatch(ToQColor(value)), QString("Custom %1").arg(FCustomCount), value);
    return count() - 1;
}

void TColorBox::EntryActivated(int index)
{
    // Any entry that has data, or is not titled Custom..., is a colour to select.
    if (itemText(index) != CustomEntry || itemData(index, ColorRole).isValid()) {
        SelectEntry(index);
        return;
    }
    const std::optional<QColor> picked = FPickColor ? FPickColor(this, ToQColor(Color())) : std::nullopt;
    if (!picked || !picked->isValid()) {
        // Puts the box back on the previous entry, since activating Custom... already moved the
        // visible selection.
        setCurrentIndex(FCurrent); // cancelled: the colour stays
        return;
    }
    // An entry with the same RGB value is reused; otherwise a new Custom N entry is added.
    SetColor(RGB(static_cast<uint8_t>(picked->red()), static_cast<uint8_t>(picked->green()),
                 static_cast<uint8_t>(picked->blue())));
}
