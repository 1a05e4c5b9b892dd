#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Windows toasts on standard types, so they build without Qt: the toast's XML, the launch
// argument that names the toast and its conversation, and the notifier that shows, withdraws
// and hears of clicks and closes through the Windows runtime.
namespace windows_toasts {

// Text and attribute values longer than this are cut: server text is unbounded otherwise.
inline constexpr size_t kMaxTextUnits = 1024;

// `text` as XML character data (also fit for a quoted attribute value): markup characters
// become references, characters XML cannot carry are dropped (controls) or replaced (lone
// surrogates), and it is cut to kMaxTextUnits without splitting a surrogate pair.
std::wstring escapeXml(const std::wstring& text);

// The toast's document: generic binding with the title and the body as its two texts and
// `launch` as the argument a click hands back. Not silent.
std::wstring toastXml(const std::wstring& title, const std::wstring& body, const std::wstring& launch);

// What a click on a toast names.
struct LaunchTarget {
    std::wstring toastId;
    std::wstring conversationKey;
    bool operator==(const LaunchTarget&) const = default;
};

// "toast=<id>&conversation=<key>", each value percent-encoded UTF-8.
std::wstring launchArgument(const LaunchTarget& target);
// The target of a launch argument; none when it is not one this program made.
std::optional<LaunchTarget> parseLaunchArgument(const std::wstring& argument);
// The conversation key inside a message toast's id ("message:<key>:<microseconds>"); empty
// when the id is not of that form.
std::wstring conversationKeyOfToastId(const std::wstring& toastId);

// Toasts kept clickable at most. A toast whose time ran out is never closed, so without a
// bound every one would be kept for the whole run; the notification centre keeps at most 20
// per application, so an older one has left it anyway.
inline constexpr size_t kMaxShownToasts = 20;

// Why a toast closed. A toast whose time ran out is not closed: it went to the notification
// centre, where the user can still click it, so its time-out is not reported.
inline constexpr int kClosedByDismissal = 1;    // the user dismissed it
inline constexpr int kClosedByFailure = 2;      // it could not be shown
inline constexpr int kClosedByApplication = 3;  // the application hid it

// Where a shown toast's events go. The runtime calls them on threads of its own; after
// detach() nothing is passed on.
class EventSink {
public:
    using Clicked = std::function<void(const LaunchTarget& target)>;
    using Closed = std::function<void(const std::wstring& toastId, int reason)>;

    EventSink(Clicked clicked, Closed closed) : clicked_(std::move(clicked)), closed_(std::move(closed)) {}

    void clicked(const LaunchTarget& target);
    void closed(const std::wstring& toastId, int reason);
    // Waits for an event being passed on, then drops every later one.
    void detach();

private:
    std::mutex mutex_;
    Clicked clicked_;
    Closed closed_;
};

struct Runtime;

// Shows toasts under one application user model id. Used on one thread (the UI thread);
// events come through the sink.
class Notifier {
public:
    explicit Notifier(std::shared_ptr<EventSink> sink);
    // With the Windows runtime's functions replaced (tests).
    Notifier(std::shared_ptr<EventSink> sink, std::shared_ptr<const Runtime> runtime);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Creates the toast notifier of `appUserModelId`; empty when it could, else the reason.
    std::string open(const std::wstring& appUserModelId);
    // Shows a toast whose click names `toastId` and its conversation; empty when shown, else
    // the reason (UTF-8). The oldest of kMaxShownToasts kept toasts is then forgotten.
    std::string show(const std::wstring& toastId, const std::wstring& title, const std::wstring& body);
    // Withdraws the toast and forgets it.
    void close(const std::wstring& toastId);
    // Forgets a toast that was clicked or closed.
    void forget(const std::wstring& toastId);
    size_t shownCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace windows_toasts
