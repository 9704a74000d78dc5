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
        const int left = pixelsX(x);
        return QRect(left, top + y * baseY_ / 8, pixelsX(x + w) - left, h * baseY_ / 8);
    }

    // Spreads `units` horizontal units over at least `pixels` pixels (a window
    // wider than its template); a narrower width changes nothing.
    void fitWidth(int units, int pixels)
    {
        if (units > 0 && pixels > units * baseX_ / 4) {
            fitUnits_ = units;
            fitPixels_ = pixels;
        }
    }

private:
    int pixelsX(int x) const { return fitUnits_ ? x * fitPixels_ / fitUnits_ : x * baseX_ / 4; }

    int baseX_ = 7;
    int baseY_ = 14;
    int fitUnits_ = 0;
    int fitPixels_ = 0;
};

}  // namespace quorvel
