// Window, control and panel sizes are given in twips: 1440 to the logical inch.
#pragma once

namespace vt::ui {

// Logical dots per inch of the primary screen (96 without a screen).
double ScreenDpiX();
double ScreenDpiY();

int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);
double PixelsToTwipsX(int pixels);
double PixelsToTwipsY(int pixels);

}  // namespace vt::ui
