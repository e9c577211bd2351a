#pragma once

#include <QColor>

// Colours that stay readable whatever palette the desktop gives (a dark one
// included): contrast as the accessibility guidelines (WCAG 2) measure it.

// Relative luminance, 0 (black) to 1 (white).
double relativeLuminance(const QColor &color);
// Contrast ratio of two colours, 1 (equal) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);

// Ordinary text needs 4.5:1 against its background.
constexpr double readableContrast = 4.5;

// `wanted` when it reads on `background`; otherwise the same colour lightened
// (on a dark background) or darkened (on a light one) just enough, so that a
// red stays a red.
QColor readableOn(const QColor &background, const QColor &wanted, double minRatio = readableContrast);

class QWidget;

// Shows a widget's text (in the given palette role, WindowText for labels,
// ButtonText for buttons) in `wanted`, made readable on the window colour the
// widget stands on, now and after every change of the palette. An invalid
// colour stands for the palette's own text colour.
void keepTextReadable(QWidget *widget, int textRole, const QColor &wanted);
