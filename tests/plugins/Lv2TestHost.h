/*
 * Drives the LV2 plug-in inside the test process through its C descriptor. The host side opens the
 * bundle's shared object and supplies URID mapping; the instance side instantiates the plug-in,
 * connects ports to memory it owns and wraps run, save and restore. An instance keeps a reference
 * to its host and calls through the host's descriptor, so the host must outlive it. Neither
 * constructor reports failure: check for a null descriptor before creating an instance, and for a
 * null handle before using one.
 */
#pragma once

#include "PluginTestSupport.h"

#include "plugin/lv2/Lv2Ports.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <limits>
#include <string>
#include <vector>

namespace PluginTestSupport
{
// Sizes the controls array and bounds the loop that connects parameters, so the processor needs at
// least this many. A parameter past the last index, 22, would stay unconnected.
inline constexpr auto numLv2Controls = 23;

/** A minimal in-process LV2 host with the features state needs: loads the bundle's binary by hand. */
class Lv2Host
{
public:
    Lv2Host()
    {
        // RTLD_NOW resolves function symbols at load, so a missing one fails here and leaves
        // descriptor null instead of ending a later call.
        library = dlopen (lv2Bundle().getChildFile ("quorle_bass_strip.so").getFullPathName().toRawUTF8(), RTLD_NOW);
        if (library == nullptr)
            return;

        // Index 0 asks for the binary's first plug-in. The descriptor points into the library and
        // is invalid once the destructor closes it.
        if (auto* entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor")))
            descriptor = entry (0);
    }

    ~Lv2Host()
    {
        if (library != nullptr)
            dlclose (library);
    }

    const LV2_Descriptor* descriptor = nullptr;

    // Holds this as its handle, and mapFeature holds the address of map, so the host must stay at
    // one address while a plug-in uses them.
    LV2_URID_Map map { this,
                       [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
                       {
                           auto& known = static_cast<Lv2Host*> (handle)->uris;
                           const auto found = std::find (known.begin(), known.end(), uri);
                           // An ID is the position plus one, because 0 means failure in LV2: the
                           // first URI gets 1, the second 2, and asking for the first again gives
                           // 1.
                           if (found != known.end())
                               return (LV2_URID) (found - known.begin()) + 1;

                           known.emplace_back (uri);
                           return (LV2_URID) known.size();
                       } };
    LV2_Feature mapFeature { LV2_URID__map, &map };
    const LV2_Feature* features[2] { &mapFeature, nullptr };

private:
    void* library = nullptr;
    // Only ever appended to; erasing or reordering entries would change IDs a plug-in already
    // holds.
    std::vector<std::string> uris;
};

/** One instance with its ports connected to buffers and controls of its own. */
class Lv2Instance
{
public:
    /** With a hostMaxBlockSamples above 0 the host states that maximum block length through the options feature. */
    explicit Lv2Instance (Lv2Host& hostToUse, int numSamples = blockSamples, int32_t hostMaxBlockSamples = 0)
        : host (hostToUse),
          in ((size_t) numSamples),
          outLeft ((size_t) numSamples),
          outRight ((size_t) numSamples)
    {
        const auto map = [this] (const char* uri) { return host.map.map (host.map.handle, uri); };
        // The options point at locals and at a constructor argument, so they are valid only during
        // instantiate. The zeroed last entry ends the list.
        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int),
              &hostMaxBlockSamples },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        // Without a stated maximum the second entry is null and ends the list early, so the
        // plug-in sees the map feature alone.
        const LV2_Feature* features[] { &host.mapFeature, hostMaxBlockSamples > 0 ? &optionsFeature : nullptr,
                                        nullptr };

        handle = host.descriptor->instantiate (host.descriptor, sampleRateHz, lv2Bundle().getFullPathName().toRawUTF8(),
                                               features);
        if (handle == nullptr)
            return;

        // A separate processor supplies parameter order, IDs and defaults, so parameter i here
        // must be the one behind parameterPort (i).
        QuorleBassStripAudioProcessor reference;
        for (int i = 0; i < numLv2Controls; ++i)
        {
            const auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[i]);
            // The default is normalised to 0..1, while the control port carries the parameter's
            // real range.
            controls[(size_t) i] = parameter->convertFrom0to1 (parameter->getDefaultValue());
            ids.add (parameter->getParameterID());
            // The plug-in keeps this address, so a later setControl reaches the next run without
            // reconnecting.
            host.descriptor->connect_port (handle, Lv2Ports::parameterPort (i), &controls[(size_t) i]);
        }

        host.descriptor->connect_port (handle, Lv2Ports::audioIn, in.data());
        host.descriptor->connect_port (handle, Lv2Ports::audioOutLeft, outLeft.data());
        host.descriptor->connect_port (handle, Lv2Ports::audioOutRight, outRight.data());
        host.descriptor->connect_port (handle, Lv2Ports::latency, &latency);
        for (const auto& meter : Lv2Ports::meterPorts)
            host.descriptor->connect_port (handle, Lv2Ports::meterPort (meter.meter), &meters[(size_t) meter.meter]);
        // Activation comes after the ports are connected and must precede the first run.
        host.descriptor->activate (handle);
    }

    ~Lv2Instance()
    {
        if (handle != nullptr)
        {
            host.descriptor->deactivate (handle);
            host.descriptor->cleanup (handle);
        }
    }

    // Only writes the port's memory; the plug-in sees it at the next run. The ID must be one
    // gathered in the constructor, since indexOf gives -1 for others.
    void setControl (const juce::String& id, float value) { controls[(size_t) ids.indexOf (id)] = value; }

    // Processes the whole buffer, so the block length is the numSamples given to the constructor.
    void run() { host.descriptor->run (handle, (uint32_t) in.size()); }

    const LV2_State_Interface& state() const
    {
        return *static_cast<const LV2_State_Interface*> (host.descriptor->extension_data (LV2_STATE__interface));
    }

    // Returns the bytes the plug-in hands to the store callback. The callback captures nothing, so
    // that it converts to a C function pointer, and reaches saved through the state handle.
    juce::MemoryBlock saveState()
    {
        struct Saved
        {
            juce::MemoryBlock blob;
            int count = 0;
        } saved;

        const auto store = [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            auto& into = *static_cast<Saved*> (h);
            // Copies the bytes, as the plug-in may free its value once store returns.
            into.blob.replaceAll (value, size);
            ++into.count;
            return LV2_STATE_SUCCESS;
        };

        EXPECT_EQ (state().save (handle, store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features),
                   LV2_STATE_SUCCESS);
        // The callback ignores the key and a later value would replace an earlier one, so the blob
        // is the whole state only if store ran exactly once.
        EXPECT_EQ (saved.count, 1);
        return saved.blob;
    }

    // Offers the blob for whatever key the plug-in asks for, and returns its status unchecked so
    // that a test can also expect a refusal.
    LV2_State_Status restoreState (const juce::MemoryBlock& blob)
    {
        struct Source
        {
            const juce::MemoryBlock& blob;
            LV2_URID chunk;
        } source { blob, host.map.map (host.map.handle, "http://lv2plug.in/ns/ext/atom#Chunk") };

        const auto retrieve = [] (LV2_State_Handle h, uint32_t, size_t* size, uint32_t* type,
                                  uint32_t* flags) -> const void*
        {
            const auto& from = *static_cast<Source*> (h);
            *size = from.blob.getSize();
            *type = from.chunk;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return from.blob.getData();
        };

        return state().restore (handle, retrieve, &source, 0, host.features);
    }

    Lv2Host& host;
    LV2_Handle handle = nullptr;
    std::array<float, numLv2Controls> controls {};
    juce::StringArray ids;
    std::vector<float> in, outLeft, outRight;
    // Starts at a value no latency can have, which shows whether the plug-in has written the port.
    float latency = -1.0f;
    /** The meter ports, in Lv2Ports::Meter order; NaN until the first run writes them. */
    std::array<float, Lv2Ports::meterPorts.size()> meters = makeNaNs();

    float meter (Lv2Ports::Meter which) const { return meters[(size_t) which]; }

private:
    static std::array<float, Lv2Ports::meterPorts.size()> makeNaNs()
    {
        std::array<float, Lv2Ports::meterPorts.size()> values;
        values.fill (std::numeric_limits<float>::quiet_NaN());
        return values;
    }
};
} // namespace PluginTestSupport
