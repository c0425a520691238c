#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/StripChain.h"
#include "processor/StripParameters.h"
#include "recording/RecordEngine.h"

#include <atomic>

/** The bass channel strip: downtune, gate, compressor, distortion, equaliser and output gain,
    with a tuner and a record tap. Mono in, two identical channels out. */
class QuorleBassStripAudioProcessor : public juce::AudioProcessor
{
public:
    QuorleBassStripAudioProcessor();
    ~QuorleBassStripAudioProcessor() override;

    /** Every parameter, in parameter index order (see StripParameters). */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    /** Resets every stage for a new rate and block size; message or device-start thread. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    /** How late the output is, in samples, as the strip now runs: the downtune engine's latency while its
        shifted signal is heard or the dry path is aligned with it (the plug-ins), 0 while the undelayed dry
        path is heard (the app and the render tool with downtune off). The host is told the engine's latency
        whatever the switch. Audio thread, or while no block runs (after prepareToPlay). */
    int outputDelaySamples() const noexcept;
    /** The downtune engine the chain plays through now; it follows the engine choice at a block's start. Audio
        thread, or while no block runs. */
    DowntuneStage::Engine downtuneEngine() const noexcept;
    /** The latency of a downtune engine, in samples: what the host is told while that engine plays. */
    int engineLatencySamples (DowntuneStage::Engine engine) const noexcept;

    /** The downtune's dry path: undelayed (the app and the render tool) or delayed by the engine's
        latency, so that the output always lags the input by the reported latency and switching crossfades
        (the plug-ins). Takes effect at the next prepareToPlay; message thread. */
    void setDryPath (DowntuneStage::DryPath newDryPath);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Runs the chain in place; channel 0 holds the bass input. Audio thread only. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    //==============================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    void changeProgramName (int index, const juce::String& newName) override;

    /** Writes the parameter state blob; message thread. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Restores a blob written by getStateInformation; anything else is ignored. Message thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Restores a blob as setStateInformation does; a refused blob changes nothing and the result
        says why. Parameters the blob leaves out take their defaults. Message thread. */
    juce::Result restoreState (const void* data, size_t sizeInBytes);

    /** Writes the blob of the sound alone, every parameter but the tuner's: what a preset holds. Message thread. */
    void getSoundState (juce::MemoryBlock& destData);
    /** Restores a preset's blob as restoreState does, except that the tuner's settings (see
        StripParameters::isPartOfSound) keep their values whatever the blob holds. Message thread. */
    juce::Result restoreSound (const void* data, size_t sizeInBytes);

    //==============================================================================
    /** Typed references to the parameters, grouped by section; they are created with these references
        and then handed to apvts. */
    const StripParameters parameters;
    /** The parameter set; the editor binds to it. */
    juce::AudioProcessorValueTreeState apvts;

    /** Published tuner reading in Hz, 0 when there is no pitch. */
    std::atomic<float> tunerFrequency { 0.0f };
    /** Rate of the last prepareToPlay, Hz. */
    std::atomic<double> currentSampleRate { 44100.0 };
    /** How late the output is now, ms: outputDelaySamples() in milliseconds, 0 while nothing delays it. */
    std::atomic<double> latencyMs { 0.0 };
    /** The longest delay of the output, ms: how far a sustained note drifts behind latencyMs with the live
        engine before it splices back; latencyMs itself otherwise. */
    std::atomic<double> maximumDelayMs { 0.0 };

    /** The latency the output has from the last processed block on, samples. Any thread: the LV2's
        latency port reports it after each run. */
    int currentLatencySamples() const noexcept { return latestLatencySamples.load (std::memory_order_relaxed); }
    /** Tells the framework, and through it the host, a latency that changed during processing (an engine
        switch): setLatencySamples() takes JUCE's listener lock and may restart the plug-in, so the audio
        thread leaves it to this. Message thread; the VST3 polls it. */
    void handOverLatency();

    RecordEngine recordEngine;

    /** Published peaks in dB (floored at -80), gain reduction in dB, and the sticky clip flag. */
    std::atomic<float> outputLevelDb { -80.0f };
    std::atomic<bool> outputClipped { false };
    std::atomic<float> inputLevelDb { -80.0f };
    std::atomic<float> compInputLevelDb { -80.0f };
    std::atomic<float> gainReductionDb { 0.0f };

private:
    explicit QuorleBassStripAudioProcessor (StripParameters::Layout layout);

    // No panel and one unnamed program: the app's and the plug-ins' processors make the panel, and
    // FactoryProgramsProcessor lists the factory presets as programs. Private here, so that code holding
    // the strip itself cannot ask it for either and silently get nothing.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;

    /** Runs `length` samples of the block from `start` (at most the prepared size) through the chain and,
        while a take runs, into the take with their DI. Audio thread. */
    StripChain::Readings processPiece (juce::AudioBuffer<float>& buffer, int start, int length,
                                       bool isTaking) noexcept;

    /** restoreState, or restoreSound when keepsTuner is set. */
    juce::Result restore (const void* data, size_t sizeInBytes, bool keepsTuner);

    /** Publishes the processing latency in samples and the output delay. Any thread. */
    void publishLatency (int newLatencySamples) noexcept;
    /** Publishes outputDelaySamples() and the longest delay in milliseconds for the read-out. */
    void publishOutputDelay() noexcept;

    /** The stages in their order, run on channel 0. */
    StripChain chain { parameters };
    /** The raw input of a piece of the block as it enters the chain, for the DI take; sized in prepareToPlay
        for the prepared block, which is the longest piece the chain runs. */
    juce::AudioBuffer<float> diBuffer;

    std::atomic<int> latestLatencySamples { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorleBassStripAudioProcessor)
};
