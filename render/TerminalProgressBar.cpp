/*
 * Draws progress as one line of text that is rewritten in place.
 */
#include "render/TerminalProgressBar.h"

#include <algorithm>
#include <cmath>
#include <string>

TerminalProgressBar::TerminalProgressBar (std::ostream& streamToUse)
    : stream (streamToUse)
{
}

TerminalProgressBar::~TerminalProgressBar()
{
    if (lastPercent >= 0)
        stream << '\n' << std::flush;
}

void TerminalProgressBar::update (double fraction)
{
    // Without the clamp, a fraction above 1 would make the unsigned count of dots below wrap.
    const auto clamped = std::clamp (fraction, 0.0, 1.0);
    const auto percent = (int) std::floor (clamped * 100.0);
    if (percent == lastPercent)
        return;

    lastPercent = percent;
    // Rounded, while the percentage is floored: 0.49 fills 20 of 40 places beside "49%".
    const auto filled = (size_t) std::lround (clamped * barWidth);
    stream << "\rrendering [" << std::string (filled, '#') << std::string ((size_t) barWidth - filled, '.') << "] "
           << percent << "%" << std::flush;
}
