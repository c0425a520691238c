#include "app/QuorleBassStripApplication.h"

START_JUCE_APPLICATION (QuorleBassStripApplication)
