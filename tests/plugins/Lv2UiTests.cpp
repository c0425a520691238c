#include "Lv2TestHost.h"
#include "PluginTestSupport.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// These tests open windows: tests/plugins/CMakeLists.txt runs the suite on a private X display and
// JACK server (run_on_display.py), never among the display-less tests.

using namespace PluginTestSupport;

namespace
{
/** Polls until predicate holds or timeoutMs pass; every round gives the host's idle its turn. */
template <typename Predicate, typename Idle>
bool waitUntil (Predicate predicate, Idle idle, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        idle();
        if (predicate())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    idle();
    return predicate();
}

float blobValue (const juce::MemoryBlock& blob, const juce::String& id)
{
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        if (const auto* param = xml->getChildByAttribute ("id", id))
            return (float) param->getDoubleAttribute ("value");

    return std::numeric_limits<float>::quiet_NaN();
}

std::vector<Window> childrenOf (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        result.assign (children, children + count);
        XFree (children);
    }

    return result;
}

/** What lilv's world says about the plug-in's UI. */
struct FoundUi
{
    bool found = false;
    bool isX11Ui = false;
    juce::String binaryPath;
    juce::StringArray requiredFeatures, optionalFeatures, extensionData;
};

FoundUi findUiWithLilv()
{
    FoundUi result;
    auto* world = lilv_world_new();
    auto* path = lilv_new_string (world, lv2Folder().getFullPathName().toRawUTF8());
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_world_load_all (world);

    auto* pluginUri = lilv_new_uri (world, Lv2Ports::pluginUri);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);

    if (plugin != nullptr)
    {
        auto* uis = lilv_plugin_get_uis (plugin);
        auto* uiUri = lilv_new_uri (world, Lv2Ports::uiUri);

        if (const auto* ui = lilv_uis_get_by_uri (uis, uiUri))
        {
            result.found = true;
            auto* x11 = lilv_new_uri (world, LV2_UI__X11UI);
            result.isX11Ui = lilv_ui_is_a (ui, x11);
            lilv_node_free (x11);

            if (auto* file = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr))
            {
                result.binaryPath = juce::String (juce::CharPointer_UTF8 (file));
                lilv_free (file);
            }

            const auto collect = [&] (const char* predicateUri, juce::StringArray& into)
            {
                auto* predicate = lilv_new_uri (world, predicateUri);
                auto* nodes = lilv_world_find_nodes (world, lilv_ui_get_uri (ui), predicate, nullptr);
                LILV_FOREACH (nodes, i, nodes)
                into.add (lilv_node_as_uri (lilv_nodes_get (nodes, i)));
                lilv_nodes_free (nodes);
                lilv_node_free (predicate);
            };
            collect (LV2_CORE__requiredFeature, result.requiredFeatures);
            collect (LV2_CORE__optionalFeature, result.optionalFeatures);
            collect (LV2_CORE__extensionData, result.extensionData);
        }

        lilv_node_free (uiUri);
        lilv_uis_free (uis);
    }

    lilv_node_free (pluginUri);
    lilv_node_free (path);
    lilv_world_free (world);
    return result;
}

/** A minimal LV2 UI host in this process: the plug-in instance, a parent X window at the screen's
    origin, the UI loaded from the binary lilv names, its port writes recorded. */
class Lv2UiOnDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "needs an X display";

        // Override-redirect: the window manager leaves it at the origin, so screen and panel coordinates agree.
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        parent = XCreateWindow (display, DefaultRootWindow (display), 0, 0, 800, 760, 0, CopyFromParent, InputOutput,
                                nullptr, CWOverrideRedirect, &attributes);
        XMapRaised (display, parent);
        XSync (display, False);

        ui = findUiWithLilv();
        ASSERT_TRUE (ui.found);

        uiLibrary = dlopen (ui.binaryPath.toRawUTF8(), RTLD_NOW);
        ASSERT_NE (uiLibrary, nullptr) << dlerror();
        auto* entry = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (uiLibrary, "lv2ui_descriptor"));
        ASSERT_NE (entry, nullptr);

        for (uint32_t i = 0; entry (i) != nullptr; ++i)
            if (std::strcmp (entry (i)->URI, Lv2Ports::uiUri) == 0)
                descriptor = entry (i);
        ASSERT_NE (descriptor, nullptr);

        ASSERT_NE (host.descriptor, nullptr);
        instance = std::make_unique<Lv2Instance> (host);
        ASSERT_NE (instance->handle, nullptr);
    }

    void TearDown() override
    {
        if (uiHandle != nullptr)
            descriptor->cleanup (uiHandle);

        instance.reset();

        if (uiLibrary != nullptr)
            dlclose (uiLibrary);

        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    /** Instantiates the UI with the features listed, and the host's ui:scaleFactor among its options when
        scaleFactor is not 0; nullptr where the UI refused. */
    LV2UI_Handle instantiate (bool withParent, bool withInstanceAccess, float scaleFactor = 0.0f)
    {
        parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, instance->handle };
        resizeFeature = { LV2_UI__resize, &resize };
        touchFeature = { LV2_UI__touch, &touch };
        idleFeature = { LV2_UI__idleInterface, nullptr };

        std::vector<const LV2_Feature*> features { &resizeFeature, &idleFeature, &touchFeature, &host.mapFeature };
        if (withParent)
            features.push_back (&parentFeature);
        if (withInstanceAccess)
            features.push_back (&instanceFeature);

        scaleFactorValue = scaleFactor;
        const auto urid = [this] (const char* uri) { return host.map.map (host.map.handle, uri); };
        options = { { LV2_OPTIONS_INSTANCE, 0, urid (LV2_UI__scaleFactor), sizeof (float), urid (LV2_ATOM__Float),
                      &scaleFactorValue },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        if (scaleFactor != 0.0f)
            features.push_back (&optionsFeature);
        features.push_back (nullptr);

        widget = nullptr;
        return descriptor->instantiate (descriptor, Lv2Ports::pluginUri, lv2Bundle().getFullPathName().toRawUTF8(),
                                        writePort, this, &widget, features.data());
    }

    void idle()
    {
        const auto* idleInterface =
            static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idleInterface, nullptr);
        EXPECT_EQ (idleInterface->idle (uiHandle), 0);
    }

    /** Idles the UI until its panel window is mapped and viewable; false when it was not within the
        timeout. */
    bool panelBecomesViewable()
    {
        const auto panel = (Window) reinterpret_cast<uintptr_t> (widget);

        return waitUntil (
            [&]
            {
                XWindowAttributes attributes {};
                return XGetWindowAttributes (display, panel, &attributes) != 0 && attributes.map_state == IsViewable;
            },
            [this] { idle(); });
    }

    void sendPortValue (uint32_t port, float value)
    {
        descriptor->port_event (uiHandle, port, sizeof (float), 0, &value);
    }

    /** The last value the UI wrote to a port, NaN when none. */
    float writtenTo (uint32_t port) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == Event::write && it->port == port)
                return it->value;

        return std::numeric_limits<float>::quiet_NaN();
    }

    Display* display = nullptr;
    Window parent = 0;
    FoundUi ui;
    void* uiLibrary = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    Lv2Host host;
    std::unique_ptr<Lv2Instance> instance;

    LV2UI_Handle uiHandle = nullptr;
    LV2UI_Widget widget = nullptr;
    /** What the UI told the host, in order: port writes, and grabs and releases (ui:touch). */
    struct Event
    {
        enum Kind
        {
            write,
            grab,
            release
        } kind;
        uint32_t port;
        float value;

        bool operator== (const Event& other) const
        {
            return kind == other.kind && port == other.port && (kind != write || value == other.value);
        }

        friend void PrintTo (const Event& event, std::ostream* os)
        {
            *os << (event.kind == write ? "write " : event.kind == grab ? "grab " : "release ") << event.port;
            if (event.kind == write)
                *os << " = " << event.value;
        }
    };
    std::vector<Event> events;
    int requestedWidth = 0, requestedHeight = 0;

private:
    static void writePort (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                           const void* buffer)
    {
        auto& self = *static_cast<Lv2UiOnDisplay*> (controller);
        EXPECT_EQ (size, sizeof (float));
        EXPECT_EQ (format, 0u);
        self.events.push_back ({ Event::write, port, *static_cast<const float*> (buffer) });
    }

    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle handle, int width, int height)
                          {
                              auto& self = *static_cast<Lv2UiOnDisplay*> (handle);
                              self.requestedWidth = width;
                              self.requestedHeight = height;
                              return 0;
                          } };
    LV2UI_Touch touch { this, [] (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
                           static_cast<Lv2UiOnDisplay*> (handle)->events.push_back (
                               { grabbed ? Event::grab : Event::release, port, 0.0f });
                       } };
    LV2_Feature parentFeature {}, instanceFeature {}, resizeFeature {}, idleFeature {}, touchFeature {};
    float scaleFactorValue = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature {};
};
} // namespace

//==============================================================================
TEST_F (Lv2UiOnDisplay, lilvFindsAnX11UiInThePluginsBinaryThatNeedsItsInstance)
{
    EXPECT_TRUE (ui.isX11Ui);
    EXPECT_EQ (juce::File (ui.binaryPath), lv2Bundle().getChildFile ("quorle_bass_strip.so"));
    EXPECT_TRUE (ui.requiredFeatures.contains (LV2_INSTANCE_ACCESS_URI)) << ui.requiredFeatures.joinIntoString (" ");
    EXPECT_TRUE (ui.requiredFeatures.contains (LV2_UI__parent)) << ui.requiredFeatures.joinIntoString (" ");
    EXPECT_TRUE (ui.requiredFeatures.contains (LV2_UI__idleInterface)) << ui.requiredFeatures.joinIntoString (" ");
    EXPECT_TRUE (ui.optionalFeatures.contains (LV2_UI__noUserResize)) << ui.optionalFeatures.joinIntoString (" ");
    EXPECT_TRUE (ui.optionalFeatures.contains (LV2_UI__touch)) << ui.optionalFeatures.joinIntoString (" ");
    EXPECT_TRUE (ui.optionalFeatures.contains (LV2_OPTIONS__options)) << ui.optionalFeatures.joinIntoString (" ");
    EXPECT_TRUE (ui.extensionData.contains (LV2_UI__idleInterface)) << ui.extensionData.joinIntoString (" ");
}

TEST_F (Lv2UiOnDisplay, refusesHostsThatCannotGrantItsFeatures)
{
    // The host then shows its generic controls.
    EXPECT_EQ (instantiate (true, false), nullptr);
    EXPECT_EQ (instantiate (false, true), nullptr);
    XSync (display, False);
    EXPECT_TRUE (childrenOf (display, parent).empty());
}

TEST_F (Lv2UiOnDisplay, embedsThePanelAtItsFixedSizeAndRemovesItOnCleanup)
{
    uiHandle = instantiate (true, true);
    ASSERT_NE (uiHandle, nullptr);
    ASSERT_NE (widget, nullptr);

    const auto panel = (Window) reinterpret_cast<uintptr_t> (widget);
    XSync (display, False);
    EXPECT_EQ (childrenOf (display, parent), std::vector<Window> { panel });

    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display, panel, &attributes), 0);
    EXPECT_EQ (attributes.width, 760);
    EXPECT_EQ (attributes.height, 720);
    EXPECT_EQ (requestedWidth, 760);
    EXPECT_EQ (requestedHeight, 720);
    EXPECT_TRUE (panelBecomesViewable());

    descriptor->cleanup (uiHandle);
    uiHandle = nullptr;
    XSync (display, False);
    EXPECT_TRUE (childrenOf (display, parent).empty());

    // The plug-in runs on without its panel.
    instance->run();
    EXPECT_EQ (instance->meter (Lv2Ports::Meter::inputLevel), -80.0f);
}

TEST_F (Lv2UiOnDisplay, followsTheHostsScaleFactor)
{
    struct Case
    {
        float scaleFactor;
        int width, height;
    };

    // A scale no screen uses is the host's mistake: the panel keeps its own size.
    for (const auto& c : { Case { 1.5f, 1140, 1080 }, Case { 2.0f, 1520, 1440 }, Case { 9.0f, 760, 720 } })
    {
        SCOPED_TRACE (c.scaleFactor);
        uiHandle = instantiate (true, true, c.scaleFactor);
        ASSERT_NE (uiHandle, nullptr);

        const auto panel = (Window) reinterpret_cast<uintptr_t> (widget);
        EXPECT_TRUE (panelBecomesViewable());
        XWindowAttributes attributes {};
        ASSERT_NE (XGetWindowAttributes (display, panel, &attributes), 0);
        EXPECT_EQ (attributes.width, c.width);
        EXPECT_EQ (attributes.height, c.height);
        EXPECT_EQ (requestedWidth, c.width);
        EXPECT_EQ (requestedHeight, c.height);

        descriptor->cleanup (uiHandle);
        uiHandle = nullptr;
    }
}

TEST_F (Lv2UiOnDisplay, twoPanelsOnOneInstanceCloseOneAtATime)
{
    auto* first = instantiate (true, true);
    const auto firstWidget = widget;
    uiHandle = instantiate (true, true);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (uiHandle, nullptr);
    EXPECT_NE (firstWidget, widget);

    XSync (display, False);
    EXPECT_EQ (childrenOf (display, parent).size(), 2u);

    descriptor->cleanup (first);
    XSync (display, False);
    EXPECT_EQ (childrenOf (display, parent), std::vector<Window> { (Window) reinterpret_cast<uintptr_t> (widget) });

    // The one left still follows the host.
    sendPortValue (Lv2Ports::parameterPort (19), -12.0f);
    ASSERT_EQ (instance->ids[19], "output");
    EXPECT_TRUE (waitUntil ([&] { return blobValue (instance->saveState(), "output") == -12.0f; }, [this] { idle(); }));
}

TEST_F (Lv2UiOnDisplay, hostControlChangesMoveTheKnobsWithoutBeingSentBack)
{
    uiHandle = instantiate (true, true);
    ASSERT_NE (uiHandle, nullptr);

    const auto drivePort = Lv2Ports::parameterPort (12);
    ASSERT_EQ (instance->ids[12], "drive");
    sendPortValue (drivePort, 18.0f);

    // The plug-in does not run: only the UI can have moved the parameter.
    EXPECT_TRUE (waitUntil ([&] { return blobValue (instance->saveState(), "drive") == 18.0f; }, [this] { idle(); }));

    for (int i = 0; i < 20; ++i)
        idle();
    EXPECT_TRUE (std::isnan (writtenTo (drivePort))) << writtenTo (drivePort);
}

TEST_F (Lv2UiOnDisplay, controlsTheHostRunsWithReachThePanelFromItsIdleCallWithoutBeingSentBack)
{
    // Two panels on the instance, both idling: either one's idle call may hand the value over.
    auto* other = instantiate (true, true);
    ASSERT_NE (other, nullptr);
    uiHandle = instantiate (true, true);
    ASSERT_NE (uiHandle, nullptr);
    const auto* idleInterface =
        static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idleInterface, nullptr);

    // A host that sends no port events: run() only stores the value, an idle call hands it to the
    // parameter's listeners on the message thread, as the host's own.
    const auto drivePort = Lv2Ports::parameterPort (12);
    ASSERT_EQ (instance->ids[12], "drive");
    instance->setControl ("drive", 24.0f);
    instance->run();
    for (int i = 0; i < 20; ++i)
    {
        idleInterface->idle (other);
        idle();
        juce::Thread::sleep (10);
    }
    descriptor->cleanup (other);
    EXPECT_TRUE (std::isnan (writtenTo (drivePort))) << writtenTo (drivePort);
    EXPECT_EQ (blobValue (instance->saveState(), "drive"), 24.0f);
}

TEST_F (Lv2UiOnDisplay, aClickOnThePanelReachesTheHostAsAPortWrite)
{
    uiHandle = instantiate (true, true);
    ASSERT_NE (uiHandle, nullptr);
    const auto gatePort = Lv2Ports::parameterPort (2);
    ASSERT_EQ (instance->ids[2], "gateOn");
    ASSERT_EQ (blobValue (instance->saveState(), "gateOn"), 1.0f);

    ASSERT_TRUE (panelBecomesViewable());

    // The gate section's switch, in panel coordinates, which are the screen's here.
    juce::String output;
    ASSERT_EQ (runProgram ({ "xdotool", "mousemove", "--sync", "337", "105", "click", "1" }, output), 0) << output;

    ASSERT_TRUE (waitUntil ([&] { return ! std::isnan (writtenTo (gatePort)); }, [this] { idle(); }))
        << "no port write";
    EXPECT_EQ (writtenTo (gatePort), 0.0f);
    EXPECT_EQ (blobValue (instance->saveState(), "gateOn"), 0.0f);

    // The host puts the written value on the port; the plug-in's next run keeps it.
    instance->setControl ("gateOn", writtenTo (gatePort));
    instance->run();
    EXPECT_EQ (blobValue (instance->saveState(), "gateOn"), 0.0f);

    // One complete gesture, as a host's automation touch mode needs it, and nothing else.
    ASSERT_TRUE (waitUntil ([&] { return events.size() >= 3; }, [this] { idle(); }));
    const std::vector<Event> expected { { Event::grab, gatePort, 0.0f },
                                        { Event::write, gatePort, 0.0f },
                                        { Event::release, gatePort, 0.0f } };
    EXPECT_EQ (events, expected);
}

//==============================================================================
namespace
{
/** While it lives, an X error (a window that another program closed between being listed and being
    looked at) only fails the request that met it, where Xlib's default handler would end the process. */
class TolerateXErrors
{
public:
    TolerateXErrors()
        : previous (XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }))
    {
    }

    ~TolerateXErrors() { XSetErrorHandler (previous); }

private:
    XErrorHandler previous;
};

juce::String windowName (Display* display, Window window)
{
    char* name = nullptr;
    juce::String result;
    if (XFetchName (display, window, &name) != 0 && name != nullptr)
    {
        result = juce::String (juce::CharPointer_UTF8 (name));
        XFree (name);
    }
    return result;
}

/** The deepest viewable width x height window under window, or 0. */
Window findWindowOfSize (Display* display, Window window, int width, int height)
{
    for (const auto child : childrenOf (display, window))
        if (const auto found = findWindowOfSize (display, child, width, height))
            return found;

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
        && attributes.width == width && attributes.height == height)
        return window;

    return 0;
}

/** The panel inside the top-level window jalv names after the plug-in, or 0. */
Window findPanelInJalv (Display* display)
{
    std::function<Window (Window)> search = [&] (Window window) -> Window
    {
        for (const auto child : childrenOf (display, window))
        {
            if (windowName (display, child) == "Quorle Bass Strip")
                if (const auto panel = findWindowOfSize (display, child, 760, 720))
                    return panel;

            if (const auto found = search (child))
                return found;
        }
        return 0;
    };
    return search (DefaultRootWindow (display));
}

/** Fraction of pixels whose colour differs by more than tolerance in any channel. */
double differingFraction (Display* display, Window window, const juce::Image& expected, int tolerance)
{
    auto* image = XGetImage (display, window, 0, 0, (unsigned) expected.getWidth(), (unsigned) expected.getHeight(),
                             AllPlanes, ZPixmap);
    if (image == nullptr)
        return 1.0;

    const juce::Image::BitmapData pixels (expected, juce::Image::BitmapData::readOnly);
    long differing = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
    {
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            const auto shown = XGetPixel (image, x, y);
            const auto want = pixels.getPixelColour (x, y);
            const auto far = [tolerance] (unsigned long a, juce::uint8 b)
            { return std::abs ((int) a - (int) b) > tolerance; };
            if (far ((shown >> 16) & 0xff, want.getRed()) || far ((shown >> 8) & 0xff, want.getGreen())
                || far (shown & 0xff, want.getBlue()))
                ++differing;
        }
    }

    XDestroyImage (image);
    return (double) differing / (expected.getWidth() * expected.getHeight());
}
} // namespace

TEST_F (Lv2UiOnDisplay, jalvShowsThePanelInItsWindow)
{
    if (juce::String (QUORLE_SANITIZER_PRELOAD).isNotEmpty())
        GTEST_SKIP() << "jalv.gtk3 hangs at start with AddressSanitizer preloaded (even for --help); the "
                        "in-process tests above run the sanitized panel";

    // jalv opens and closes windows of its own while it starts, some of them while the search below
    // walks the tree.
    const TolerateXErrors tolerateXErrors;

    // Out of the way: nothing may cover jalv's window while its pixels are read.
    XUnmapWindow (display, parent);
    XSync (display, False);

    // The panel as the app draws it, with the processor prepared at the test server's rate.
    QuorleBassStripAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto editor = std::make_unique<QuorleBassStripAudioProcessorEditor> (processor);
    // Two seconds of its refresh timer: meters and tuner settle where a silent input leaves them.
    for (int tick = 0; tick < 60; ++tick)
        dynamic_cast<juce::Timer&> (*editor).timerCallback();
    const auto expected =
        editor->createComponentSnapshot (editor->getLocalBounds()).convertedToFormat (juce::Image::RGB);
    editor.reset();

    FreshFolder folder ("quorle-jalv");
    const auto log = folder.file.getChildFile ("jalv.log");
    juce::ChildProcess jalv;
    juce::StringArray command { "sh", "-c", "log=\"$1\"; shift; exec \"$@\" > \"$log\" 2>&1", "sh",
                                log.getFullPathName() };
    command.addArray (hostCommand ({ "jalv.gtk3", Lv2Ports::pluginUri }));
    ASSERT_TRUE (jalv.start (command, 0));

    Window panel = 0;
    const auto nothing = [] {};
    const auto found =
        waitUntil ([&] { return (panel = findPanelInJalv (display)) != 0 || ! jalv.isRunning(); }, nothing, 30000);
    ASSERT_TRUE (found && panel != 0) << "no panel in jalv's window:\n" << log.loadFileAsString();

    // Painted as the app paints it, but for what moves (meters, the clock): a generic slider view or an
    // empty window would differ almost everywhere.
    auto fraction = 1.0;
    waitUntil ([&] { return (fraction = differingFraction (display, panel, expected, 16)) < 0.005; }, nothing, 10000);
    EXPECT_LT (fraction, 0.005) << log.loadFileAsString();
    RecordProperty ("differingPixelFraction", juce::String (fraction, 5).toStdString());

    // The screenshot stays in the build folder for whoever wants to look.
    const auto screenshot = juce::File (QUORLE_BINARY_DIR).getChildFile ("test-output/jalv-panel.png");
    screenshot.getParentDirectory().createDirectory();
    screenshot.deleteFile();
    juce::String output;
    EXPECT_EQ (
        runProgram ({ "import", "-window", juce::String ((juce::int64) panel), screenshot.getFullPathName() }, output),
        0)
        << output;
    EXPECT_TRUE (screenshot.existsAsFile()) << output;

    juce::FileOutputStream drawn (screenshot.getSiblingFile ("jalv-panel-expected.png"));
    drawn.setPosition (0);
    drawn.truncate();
    juce::PNGImageFormat().writeImageToStream (expected, drawn);

    jalv.kill();
}

TEST_F (Lv2UiOnDisplay, aKnobDragIsOneGestureEndingWithTheValueTheKnobShows)
{
    uiHandle = instantiate (true, true);
    ASSERT_NE (uiHandle, nullptr);
    const auto drivePort = Lv2Ports::parameterPort (12);
    ASSERT_EQ (instance->ids[12], "drive");
    const auto before = blobValue (instance->saveState(), "drive");

    ASSERT_TRUE (panelBecomesViewable());

    // Up across the DRIVE knob, with the host idling in between as it would.
    juce::String output;
    ASSERT_EQ (runProgram ({ "xdotool", "mousemove", "--sync", "76", "490", "mousedown", "1" }, output), 0) << output;
    for (int y = 485; y >= 440; y -= 5)
    {
        ASSERT_EQ (runProgram ({ "xdotool", "mousemove", "--sync", "76", juce::String (y) }, output), 0) << output;
        for (int i = 0; i < 3; ++i)
            idle();
    }
    ASSERT_EQ (runProgram ({ "xdotool", "mouseup", "1" }, output), 0) << output;

    ASSERT_TRUE (
        waitUntil ([&] { return ! events.empty() && events.back().kind == Event::release; }, [this] { idle(); }))
        << ::testing::PrintToString (events);

    // grab, one or more writes, release; all on the drive port.
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front(), (Event { Event::grab, drivePort, 0.0f }));
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ (events[i].kind, Event::write) << i;
    for (const auto& event : events)
        EXPECT_EQ (event.port, drivePort);

    const auto last = writtenTo (drivePort);
    EXPECT_GT (last, before);
    EXPECT_EQ (blobValue (instance->saveState(), "drive"), last);

    // The host puts the last value on the port; the plug-in's run keeps the knob where it is.
    instance->setControl ("drive", last);
    instance->run();
    EXPECT_EQ (blobValue (instance->saveState(), "drive"), last);
}
