#pragma once

#include "plugin/lv2/Lv2MessageThread.h"
#include "plugin/lv2/Lv2Ports.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** One instance of the LV2 plug-in: the processor behind a control port per parameter,
    one audio input, two audio outputs, a latency port and the meter ports (see Lv2Ports). Calls follow LV2's threading classes. */
class Lv2PluginInstance
{
public:
    /** Largest block handed to the processor when the host states no maximum; longer runs are split. */
    static constexpr int defaultMaxBlockSamples = 4096;

    Lv2PluginInstance (double sampleRateHz, const LV2_Feature* const* features);
    ~Lv2PluginInstance();

    //==============================================================================
    void connectPort (uint32_t port, void* data) noexcept;
    /** Prepares the processor; not concurrent with run. */
    void activate();
    /** Applies changed controls, processes the block, reports the latency. Audio thread. */
    void run (uint32_t numSamples) noexcept;
    void deactivate();

    //==============================================================================
    /** Stores the processor's state blob, the one the app keeps in its state file. */
    LV2_State_Status saveState (LV2_State_Store_Function store, LV2_State_Handle handle);
    /** Restores a blob written by saveState; the ports' current values then count as already applied.
        A blob the processor refuses changes nothing and is reported as an error. */
    LV2_State_Status restoreState (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    //==============================================================================
    /** The processor, for the plug-in's panel (granted to it through instance-access). */
    QuorleBassStripAudioProcessor& getProcessor() noexcept { return processor; }

    /** The panel wrote value to the parameter's port: the parameter already holds it (or has moved on),
        so the next run adopts that port value without setting the parameter back. Any thread. */
    void noteValueWrittenByUi (int parameterIndex, float value) noexcept;

    /** True when run() has applied control values whose parameters' listeners have not heard of them. */
    bool hasHostChanges() const noexcept;
    /** Tells the listeners of every parameter run() has set since the last call (run() itself only stores
        the values). Any thread but the audio thread: the panels' idle calls and saveState. */
    void deliverHostChanges();
    /** True while deliverHostChanges() runs on JUCE's message thread, so that every panel's listener can
        tell the host's values from its own knobs' moves. Message thread. */
    bool isDeliveringHostChanges() const noexcept { return isDeliveringOnMessageThread; }

private:
    void applyControlPorts() noexcept;
    void writeMeterPorts() noexcept;

    // JUCE, its message thread and then the processor, so that they are torn down in reverse.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<Lv2MessageThread> messageThread;
    QuorleBassStripAudioProcessor processor;

    double sampleRateHz;
    int maxBlockSamples = defaultMaxBlockSamples;
    /** The processor's parameters in index order, one per control port. */
    const StripParameters::IndexOrder parameters;

    const float* audioIn = nullptr;
    float* audioOutLeft = nullptr;
    float* audioOutRight = nullptr;
    float* latencyOut = nullptr;
    std::vector<const float*> controls;
    std::array<float*, Lv2Ports::meterPorts.size()> meters {};
    PluginMeters meterReadings;
    /** The control values last handed to the parameters; NaN until the first run. */
    std::vector<float> appliedControls;
    std::atomic<bool> shouldAdoptControls { false };
    /** Per parameter, the value the panel last wrote to its port, NaN once adopted. */
    std::vector<std::atomic<float>> valuesWrittenByUi;
    /** Per parameter, set by run() when it applies a control value, cleared when its listeners are told. */
    std::vector<std::atomic<bool>> changedByHost;
    /** Set and read on the message thread only. */
    bool isDeliveringOnMessageThread = false;

    juce::MidiBuffer midi;

    const LV2_URID_Map* uridMap = nullptr;
    LV2_URID stateKey = 0;
    LV2_URID chunkType = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2PluginInstance)
};
