#include "plugin/lv2/Lv2PluginInstance.h"

#include "plugin/lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
template <typename Data>
const Data* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return static_cast<const Data*> ((*feature)->data);

    return nullptr;
}

/** The host's maximum block length from the options feature, or 0 when it gives none. */
int findMaxBlockSamples (const LV2_Feature* const* features, const LV2_URID_Map& map) noexcept
{
    const auto* options = findFeature<LV2_Options_Option> (features, LV2_OPTIONS__options);
    const auto maxBlockKey = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);

    for (auto* option = options; option != nullptr && option->key != 0; ++option)
        if (option->key == maxBlockKey && option->type == intType && option->size == sizeof (int32_t))
            return *static_cast<const int32_t*> (option->value);

    return 0;
}
} // namespace

//==============================================================================
Lv2PluginInstance::Lv2PluginInstance (double sampleRate, const LV2_Feature* const* features)
    : sampleRateHz (sampleRate),
      parameters (processor.parameters.inIndexOrder()),
      controls (parameters.size(), nullptr),
      appliedControls (parameters.size(), std::numeric_limits<float>::quiet_NaN()),
      valuesWrittenByUi (parameters.size()),
      changedByHost (parameters.size())
{
    // The meter ports follow the parameters of the first release, so there are at least that many.
    jassert (processor.parameters.count() >= Lv2Ports::parametersBeforeMeters);

    // A host compensates the latency it is told, so the dry signal is delayed to match it: the output
    // always lags the input by the reported latency, and switching downtune moves nothing in time.
    processor.setDryPath (DowntuneStage::DryPath::alignedWithShifter);

    for (auto& value : valuesWrittenByUi)
        value = std::numeric_limits<float>::quiet_NaN();

    uridMap = findFeature<LV2_URID_Map> (features, LV2_URID__map);
    if (uridMap != nullptr)
    {
        stateKey = uridMap->map (uridMap->handle, Lv2Ports::stateUri);
        chunkType = uridMap->map (uridMap->handle, LV2_ATOM__Chunk);

        if (const auto hostMaxBlockSamples = findMaxBlockSamples (features, *uridMap); hostMaxBlockSamples > 0)
            maxBlockSamples = hostMaxBlockSamples;
    }
}

Lv2PluginInstance::~Lv2PluginInstance() = default;

//==============================================================================
void Lv2PluginInstance::connectPort (uint32_t port, void* data) noexcept
{
    if (port == Lv2Ports::audioIn)
        audioIn = static_cast<const float*> (data);
    else if (port == Lv2Ports::audioOutLeft)
        audioOutLeft = static_cast<float*> (data);
    else if (port == Lv2Ports::audioOutRight)
        audioOutRight = static_cast<float*> (data);
    else if (port == Lv2Ports::latency)
        latencyOut = static_cast<float*> (data);
    else if (const auto parameterIndex = Lv2Ports::parameterIndexOfPort (port, (int) parameters.size());
             parameterIndex >= 0)
        controls[(size_t) parameterIndex] = static_cast<const float*> (data);
    else if (port >= Lv2Ports::firstMeter && port < Lv2Ports::firstMeter + Lv2Ports::meterPorts.size())
        meters[port - Lv2Ports::firstMeter] = static_cast<float*> (data);
}

void Lv2PluginInstance::activate()
{
    meterReadings.reset (sampleRateHz);
    processor.setRateAndBufferSizeDetails (sampleRateHz, maxBlockSamples);
    processor.prepareToPlay (sampleRateHz, maxBlockSamples);
}

void Lv2PluginInstance::deactivate()
{
    processor.releaseResources();
}

//==============================================================================
void Lv2PluginInstance::applyControlPorts() noexcept
{
    // After a restore the restored blob holds, until the host moves a control.
    const auto adoptOnly = shouldAdoptControls.exchange (false);

    for (size_t i = 0; i < controls.size(); ++i)
    {
        if (controls[i] == nullptr || parameters[i] == nullptr)
            continue;

        const auto value = *controls[i];
        if (value == appliedControls[i] || std::isnan (value))
            continue;

        appliedControls[i] = value;
        if (adoptOnly)
            continue;

        // A value the panel wrote: the parameter got it first, and may have moved on during a drag.
        if (value == valuesWrittenByUi[i].load (std::memory_order_relaxed))
        {
            valuesWrittenByUi[i].store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
            continue;
        }

        // Controls arrive in the parameter's own units, like the values of the state blob. The processor
        // reads the parameter's own atomic; its listeners (the state's tree, the panel's attachments) hear
        // of the change off the audio thread, from deliverHostChanges().
        auto* parameter = parameters[i];
        parameter->setValue (parameter->convertTo0to1 (value));
        changedByHost[i].store (true, std::memory_order_release);
    }
}

bool Lv2PluginInstance::hasHostChanges() const noexcept
{
    return std::any_of (changedByHost.begin(), changedByHost.end(),
                        [] (const auto& changed) { return changed.load (std::memory_order_acquire); });
}

void Lv2PluginInstance::deliverHostChanges()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const auto isMessageThread = messageManager != nullptr && messageManager->isThisTheMessageThread();
    const juce::ScopedValueSetter<bool> delivering (isDeliveringOnMessageThread,
                                                    isMessageThread || isDeliveringOnMessageThread);
    for (size_t i = 0; i < changedByHost.size(); ++i)
        if (changedByHost[i].exchange (false, std::memory_order_acq_rel))
            parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
}

void Lv2PluginInstance::noteValueWrittenByUi (int parameterIndex, float value) noexcept
{
    if (parameterIndex >= 0 && parameterIndex < (int) parameters.size())
        valuesWrittenByUi[(size_t) parameterIndex].store (value, std::memory_order_relaxed);
}

void Lv2PluginInstance::run (uint32_t numSamples) noexcept
{
    applyControlPorts();

    // After the block: an engine switch in it changes the latency from its first sample on.
    const auto reportLatency = [this]
    {
        if (latencyOut != nullptr)
            *latencyOut = (float) processor.currentLatencySamples();
    };

    if (audioIn == nullptr || audioOutLeft == nullptr || audioOutRight == nullptr)
    {
        reportLatency();
        return;
    }

    // The processor works in place on two channels with the bass in the first. The host may hand
    // the same buffer for input and an output, so the input is moved, not copied.
    for (uint32_t start = 0; start < numSamples;)
    {
        const auto n = juce::jmin (numSamples - start, (uint32_t) maxBlockSamples);
        std::memmove (audioOutLeft + start, audioIn + start, n * sizeof (float));

        float* channels[] = { audioOutLeft + start, audioOutRight + start };
        juce::AudioBuffer<float> block (channels, 2, (int) n);
        processor.processBlock (block, midi);

        meterReadings.update (processor, (int) n);
        start += n;
    }

    reportLatency();
    writeMeterPorts();
}

void Lv2PluginInstance::writeMeterPorts() noexcept
{
    for (size_t i = 0; i < meters.size(); ++i)
        if (meters[i] != nullptr)
            *meters[i] = meterReadings.get (Lv2Ports::meterPorts[i].meter);
}

//==============================================================================
LV2_State_Status Lv2PluginInstance::saveState (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (uridMap == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    // The state's tree follows the parameters through their listeners: controls applied since the panel
    // last looked are handed to it first.
    deliverHostChanges();
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    return store (handle, stateKey, blob.getData(), blob.getSize(), chunkType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2PluginInstance::restoreState (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (uridMap == nullptr)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const auto* data = retrieve (handle, stateKey, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (type != chunkType || size > (size_t) std::numeric_limits<int>::max())
        return LV2_STATE_ERR_BAD_TYPE;

    // A refused blob changes nothing, so the controls keep what they hold.
    if (processor.restoreState (data, size).failed())
        return LV2_STATE_ERR_UNKNOWN;

    shouldAdoptControls = true;
    return LV2_STATE_SUCCESS;
}
