#pragma once

#include <juce_graphics/juce_graphics.h>

/** The panel's colours, each defined once and named after its role. */
namespace Palette
{
inline const juce::Colour panelBackground { 0xff111317 };   // editor background and the standalone window
inline const juce::Colour accent { 0xffe5a536 };            // title, knob fills, lit lamps and arrows, input outline
inline const juce::Colour distortionAccent { 0xffd26b4f };  // the distortion section's lamp
inline const juce::Colour knobThumb { 0xffffd275 };         // rotary knob thumbs
inline const juce::Colour knobOutline { 0xff30343a };       // knob tracks, the stop button and the audio setup button
inline const juce::Colour recordButton { 0xff923a35 };      // the record button
inline const juce::Colour caption { 0xff777f89 };           // small captions, tuner title, GR scale lines, output level
inline const juce::Colour litFrameFill { 0xff1b1f24 };      // lit section frames, standalone controls and dialogs
inline const juce::Colour unlitFrameFill { 0xff171a1e };    // unlit section frames
inline const juce::Colour litFrameOutline { 0xff4a5058 };   // lit section frames and the output meter's well
inline const juce::Colour unlitFrameOutline { 0xff2a2e34 }; // unlit section frames
inline const juce::Colour brightText { 0xfff0f1f2 };        // note names, lit captions, standalone control text
inline const juce::Colour dimText { 0xff686e76 };           // unlit captions and the tuner's idle text
inline const juce::Colour downtuneNote { 0xffffc247 };      // the down-tuned note name and the meters' amber band
inline const juce::Colour secondaryText { 0xffaeb4bc };     // latency, recorder status and meter titles
inline const juce::Colour knobCaption { 0xffd9dde3 };       // knob labels, meter readouts, the standalone bar's text
inline const juce::Colour disabledTick { 0xff555b63 };      // the down-tune switch's tick when disabled
inline const juce::Colour unlitLamp { 0xff454a51 };         // unlit section lamps and tuner arrows
inline const juce::Colour green { 0xff45c95a };             // in-tune reading and the meters' safe band
inline const juce::Colour red { 0xffff5c5c };               // the meters' hot band and the output meter's CLIP reading
inline const juce::Colour gainReduction { 0xffd34a43 };     // the gain reduction bar
inline const juce::Colour meterWell { 0xff0b0d10 };         // the meters' wells
inline const juce::Colour levelMeterOutline { 0xff3c424a }; // the level meters' well outlines
inline const juce::Colour white { 0xffffffff };             // recorder time, gate threshold marker, 0 dB line
} // namespace Palette
