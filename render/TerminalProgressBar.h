#pragma once

#include <ostream>

/** A one-line progress bar redrawn in place with carriage returns; meant for a terminal. */
class TerminalProgressBar
{
public:
    explicit TerminalProgressBar (std::ostream& streamToUse);
    /** Ends the line if anything was drawn. */
    ~TerminalProgressBar();

    /** Redraws the bar when the whole percentage changed; fraction 0 to 1. */
    void update (double fraction);

private:
    static constexpr int barWidth = 40;

    std::ostream& stream;
    int lastPercent = -1;
};
