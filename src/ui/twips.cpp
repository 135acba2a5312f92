/*
 * Converts between twips and device pixels through the primary screen's logical resolution, which
 * is read again on each call, with 96 as the fallback.
 */
#include "ui/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace vt::ui {

namespace {
double Dpi(bool x) {
    if (auto* s = QGuiApplication::primaryScreen()) {
        double d = x ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY();
        if (d > 0) return d;
    }
    return 96.0;
}
}  // namespace

double ScreenDpiX() { return Dpi(true); }
double ScreenDpiY() { return Dpi(false); }

// At 96 dots per inch 1440 twips give 96 pixels, and 100 twips give 6.67, rounded to 7.
int TwipsToPixelsX(double twips) { return static_cast<int>(std::lround(twips * ScreenDpiX() / 1440.0)); }
int TwipsToPixelsY(double twips) { return static_cast<int>(std::lround(twips * ScreenDpiY() / 1440.0)); }
double PixelsToTwipsX(int pixels) { return pixels * 1440.0 / ScreenDpiX(); }
double PixelsToTwipsY(int pixels) { return pixels * 1440.0 / ScreenDpiY(); }

}  // namespace vt::ui
