#pragma once
// The station's windows are laid out in dialog units, as their templates give
// them: a horizontal unit is a quarter of the font's average letter width, a
// vertical one an eighth of its height. User-interface thread only.

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <algorithm>

namespace quorvel {

// The fixed-pitch font of the station's windows.
inline QFont StationFont()
{
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        // The average width of the 52 letters, rounded.
        const int letters =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        baseX_ = std::max(4, (letters + 26) / 52);
        baseY_ = std::max(8, metrics.height());
    }

    // Dialog units to pixels, `top` pixels below the client area's top.
    QRect rect(int x, int y, int w, int h, int top = 0) const
    {
        return QRect(x * baseX_ / 4, top + y * baseY_ / 8, w * baseX_ / 4, h * baseY_ / 8);
    }

private:
    int baseX_ = 7;
    int baseY_ = 14;
};

}  // namespace quorvel
