#pragma once
// A colour box of the options pages: the named standard and system colours,
// the colours picked by the user, and "Custom..." that opens the colour
// dialog. It keeps each entry's colour as the settings file stores it, so a
// system colour stays a system colour code.

#include <QComboBox>
#include <functional>
#include <optional>

#include "Colors.h"

class TColorBox : public QComboBox {
    Q_OBJECT
public:
    // Runs the colour dialog; nullopt when the user cancels.
    using TPickColor = std::function<std::optional<QColor>(QWidget* parent, const QColor& initial)>;

    TColorBox(TPickColor pickColor, QWidget* parent = nullptr);

    TColor Color() const;
    // Selects the entry of value, adding a "Custom" entry when none has it.
    void SetColor(TColor value);
    static QColor ToQColor(TColor value);
    static inline const QString CustomEntry = QStringLiteral("Custom...");

signals:
    // The selected colour changed, by the user or by SetColor.
    void ColorChanged(TColor value);

private:
    void EntryActivated(int index);
    void SelectEntry(int index);
    int AddCustomEntry(TColor value);

    TPickColor FPickColor;
    int FCurrent = -1;
    int FCustomCount = 0;
};
