/*
 * Shows Windows toast notifications through runtime functions looked up by name, and reports
 * clicks and closings back. Notifier::open has to succeed before show can work; show builds the
 * toast's XML, attaches a handler for each event, hands the toast to the system and keeps it under
 * its id. The argument that launchArgument puts into the XML is read back by parseLaunchArgument
 * on a click, with the target bound at creation as the fallback. Handlers touch only the shared
 * EventSink, not the Notifier's own map and list, which have no lock.
 */
#include "core/notifications/windows_toasts.h"

#include "core/notifications/windows_toast_runtime.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <vector>

namespace windows_toasts {
namespace {

constexpr wchar_t kToastField[] = L"toast";
constexpr wchar_t kConversationField[] = L"conversation";
constexpr wchar_t kMessageIdPrefix[] = L"message:";

// UTF-16 writes a character above U+FFFF as a high unit followed by a low one: U+1F600 is D83D
// DE00.
bool isHighSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The first call only measures and the second fills the buffer. No error flag is passed, so a lone
// surrogate is replaced rather than making the conversion fail.
std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// None for bytes that are not UTF-8.
std::optional<std::wstring> fromUtf8(const std::string& bytes) {
    // The conversion reports a zero length as an error, so without this an empty field would look
    // like invalid bytes.
    if (bytes.empty()) return std::wstring();
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), out.data(), size);
    return out;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Escapes the UTF-8 bytes, not the UTF-16 units: "a b" becomes "a%20b" and U+00E9, bytes C3 A9,
// becomes "%C3%A9". The result is plain ASCII without '&' or '=', which launchArgument relies on
// for its separators.
std::wstring percentEncode(const std::wstring& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::wstring out;
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index; a signed byte above 0x7F would
    // make it negative.
    for (const unsigned char c : toUtf8(text)) {
        if (unreserved(c)) {
            out.push_back(wchar_t(c));
        } else {
            out.push_back(L'%');
            out.push_back(wchar_t(kHex[c >> 4]));
            out.push_back(wchar_t(kHex[c & 0xF]));
        }
    }
    return out;
}

// Returns -1 for anything but a hex digit, which lets the caller reject a bad escape with a sign
// test.
int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

// The strict inverse of percentEncode: a character it would have escaped, such as a bare space or
// '=', rejects the whole text instead of being passed through. Lower-case hex digits are accepted
// too.
std::optional<std::wstring> percentDecode(const std::wstring& text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'%') {
            // An escape needs two more characters: "%4" has size 2, so 0 + 2 >= 2 rejects it,
            // while "%41" passes and gives 'A'.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes.push_back(char(high * 16 + low));
            i += 2;
        } else if (c < 0x80 && unreserved(static_cast<unsigned char>(c))) {
            bytes.push_back(char(c));
        } else {
            return std::nullopt;
        }
    }
    // Converted only once all bytes are gathered, because one character can span several escapes.
    return fromUtf8(bytes);
}

std::string hresultText(HRESULT result) {
    // "0x" with eight digits and the terminator takes 11 characters, as in "0x80004005" for
    // E_FAIL.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// One reference to a runtime object, released with the holder.
template <typename T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller already owns; there is no AddRef, so passing a borrowed
    // pointer would release it once too often.
    explicit Ref(T* object) : object_(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    // Swapping leaves the old object with `other`, whose destructor releases it. Assigning {}
    // therefore releases at the end of that statement.
    Ref& operator=(Ref&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Ref() {
        if (object_) object_->Release();
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    // For out parameters: the held object is released first, since the callee overwrites the
    // pointer without looking at it. Use get() where the object is to be kept.
    T** put() {
        if (object_) object_->Release();
        object_ = nullptr;
        return &object_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Owns one runtime string for the length of a scope. Check result() and not get() for failure,
// because a null HSTRING is the valid form of the empty string.
class RuntimeString {
public:
    RuntimeString(const Runtime& runtime, const std::wstring& text) : runtime_(runtime) {
        result_ = runtime.createString(text.c_str(), UINT32(text.size()), &value_);
    }
    ~RuntimeString() {
        if (value_) runtime_.deleteString(value_);
    }
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    HRESULT result() const { return result_; }
    HSTRING get() const { return value_; }

private:
    // Only a reference: the Runtime has to outlive this string, as the destructor calls through
    // it.
    const Runtime& runtime_;
    HSTRING value_ = nullptr;
    HRESULT result_ = E_FAIL;
};

// A missing library or function gives null instead of an error; Notifier::open asks complete()
// before it calls through the table.
template <typename Fn>
Fn lookup(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// An agile handler of one toast event: the runtime calls it on a thread of its own.
class ToastEventHandler : public toast_abi::IToastEventHandler {
public:
    explicit ToastEventHandler(const GUID& id) : id_(id) {}
    virtual ~ToastEventHandler() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // Besides IUnknown and the handler's own event id it answers to the agile marker, which
        // tells COM that the object may be called from any thread without marshalling.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, id_) ||
            IsEqualGUID(riid, toast_abi::kAgileObjectId)) {
            *object = static_cast<toast_abi::IToastEventHandler*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object may be gone after the delete; `left` is
        // all that can still be read.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    const GUID id_;
    // Starts at one, the reference of whoever called new; show gives it to a Ref, which releases
    // it.
    std::atomic<ULONG> references_{1};
};

// Holds shared ownership of the sink and the runtime table, so a click that arrives after the
// Notifier is gone still finds both alive.
class ActivatedHandler final : public ToastEventHandler {
public:
    ActivatedHandler(LaunchTarget bound, std::shared_ptr<EventSink> sink,
                     std::shared_ptr<const Runtime> runtime)
        : ToastEventHandler(toast_abi::kActivatedHandlerId),
          bound_(std::move(bound)),
          sink_(std::move(sink)),
          runtime_(std::move(runtime)) {}

    HRESULT STDMETHODCALLTYPE Invoke(toast_abi::IToastNotification*, IInspectable* args) override {
        sink_->clicked(targetOf(args).value_or(bound_));
        return S_OK;
    }

private:
    // None when the arguments are absent, of another type, unreadable or not in the form of
    // launchArgument; Invoke then reports the bound target, so a click is still passed on.
    std::optional<LaunchTarget> targetOf(IInspectable* args) const {
        if (!args) return std::nullopt;
        Ref<toast_abi::IToastActivatedEventArgs> activated;
        if (FAILED(args->QueryInterface(toast_abi::kToastActivatedEventArgsId, activated.putVoid())) ||
            !activated) {
            return std::nullopt;
        }
        HSTRING arguments = nullptr;
        if (FAILED(activated->get_Arguments(&arguments))) return std::nullopt;
        UINT32 length = 0;
        const PCWSTR buffer = arguments ? runtime_->stringBuffer(arguments, &length) : nullptr;
        // Copied by length before the string is deleted below, since the buffer belongs to the
        // HSTRING.
        std::wstring text = buffer ? std::wstring(buffer, length) : std::wstring();
        // get_Arguments hands ownership of the string to its caller, so it has to be deleted here.
        if (arguments) runtime_->deleteString(arguments);
        return parseLaunchArgument(text);
    }

    const LaunchTarget bound_;
    const std::shared_ptr<EventSink> sink_;
    const std::shared_ptr<const Runtime> runtime_;
};

// Serves both the dismissed and the failed event. The handler id chooses: only for a dismissal are
// the arguments read, while a failure reports the reason given at construction.
class ClosedHandler final : public ToastEventHandler {
public:
    ClosedHandler(const GUID& id, std::wstring toastId, int reason, std::shared_ptr<EventSink> sink)
        : ToastEventHandler(id),
          toastId_(std::move(toastId)),
          reason_(reason),
          readsDismissal_(IsEqualGUID(id, toast_abi::kDismissedHandlerId)),
          sink_(std::move(sink)) {}

    HRESULT STDMETHODCALLTYPE Invoke(toast_abi::IToastNotification*, IInspectable* args) override {
        int reason = reason_;
        if (readsDismissal_) {
            switch (dismissalReason(args)) {
                case toast_abi::kTimedOut:
                    return S_OK;  // moved to the notification centre: still there, still clickable
                case toast_abi::kApplicationHidden:
                    reason = kClosedByApplication;
                    break;
                default:
                    break;
            }
        }
        sink_->closed(toastId_, reason);
        return S_OK;
    }

private:
    // The user's dismissal where the arguments say nothing else.
    static toast_abi::ToastDismissalReason dismissalReason(IInspectable* args) {
        toast_abi::ToastDismissalReason reason = toast_abi::kUserCanceled;
        if (!args) return reason;
        Ref<toast_abi::IToastDismissedEventArgs> dismissed;
        if (FAILED(args->QueryInterface(toast_abi::kToastDismissedEventArgsId, dismissed.putVoid())) ||
            !dismissed || FAILED(dismissed->get_Reason(&reason))) {
            // Returned as a constant and not through `reason`, which a failed get_Reason may have
            // changed.
            return toast_abi::kUserCanceled;
        }
        return reason;
    }

    const std::wstring toastId_;
    const int reason_;
    const bool readsDismissal_;
    const std::shared_ptr<EventSink> sink_;
};

}  // namespace

// Escapes text for XML content and for quoted attributes, and cuts it at kMaxTextUnits. The limit
// counts units of the input, not of the output: '&' counts as one although it writes five
// characters, so an entity is never cut in half.
std::wstring escapeXml(const std::wstring& text) {
    std::wstring out;
    size_t units = 0;
    for (size_t i = 0; i < text.size() && units < kMaxTextUnits; ++i) {
        const wchar_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // With one unit left a pair does not fit, and the text ends here rather than with half
            // a character.
            if (units + 2 > kMaxTextUnits) break;
            out.push_back(c);
            out.push_back(text[++i]);
            units += 2;
            continue;
        }
        // Counted before the switch, so dropped control characters use up the limit as well.
        ++units;
        switch (c) {
            case L'&':
                out += L"&amp;";
                break;
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            case L'"':
                out += L"&quot;";
                break;
            case L'\'':
                out += L"&apos;";
                break;
            case L'\t':
            case L'\n':
            case L'\r':
                out.push_back(c);
                break;
            default:
                if (c < 0x20) break;  // XML cannot carry other controls, not even as references
                // Unpaired surrogates and the two noncharacters are not allowed in XML and would
                // make LoadXml refuse the whole toast, so U+FFFD takes their place.
                out.push_back(
                    isHighSurrogate(c) || isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF ? L'\xFFFD' : c);
        }
    }
    return out;
}

// The launch argument is escaped like the texts: its '&' is written as "&amp;" in the attribute,
// and the XML parser turns it back before a click reports it.
std::wstring toastXml(const std::wstring& title, const std::wstring& body, const std::wstring& launch) {
    return L"<toast launch=\"" + escapeXml(launch) + L"\"><visual><binding template=\"ToastGeneric\"><text>" +
           escapeXml(title) + L"</text><text>" + escapeXml(body) + L"</text></binding></visual></toast>";
}

// For the id "message:abc:12" and the key "abc" this gives
// "toast=message%3Aabc%3A12&conversation=abc". Encoding both values leaves exactly one '&', which
// parseLaunchArgument requires.
std::wstring launchArgument(const LaunchTarget& target) {
    return std::wstring(kToastField) + L"=" + percentEncode(target.toastId) + L"&" + kConversationField +
           L"=" + percentEncode(target.conversationKey);
}

// Accepts just the form launchArgument writes: two fields in fixed order with one '&' between
// them. Anything else is none, never a partly filled target.
std::optional<LaunchTarget> parseLaunchArgument(const std::wstring& argument) {
    const size_t separator = argument.find(L'&');
    if (separator == std::wstring::npos || argument.find(L'&', separator + 1) != std::wstring::npos) {
        return std::nullopt;
    }
    const auto field = [&](std::wstring_view part, std::wstring_view name) -> std::optional<std::wstring> {
        // The size test comes first because it keeps part[name.size()] in range; "toast=" passes
        // it and yields an empty value.
        if (part.size() <= name.size() || part.substr(0, name.size()) != name || part[name.size()] != L'=') {
            return std::nullopt;
        }
        return percentDecode(std::wstring(part.substr(name.size() + 1)));
    };
    const std::wstring_view whole(argument);
    auto id = field(whole.substr(0, separator), kToastField);
    auto key = field(whole.substr(separator + 1), kConversationField);
    // An empty id names no toast and is refused, but an empty key is allowed, as
    // conversationKeyOfToastId returns one for ids of another form.
    if (!id || !key || id->empty()) return std::nullopt;
    return LaunchTarget{std::move(*id), std::move(*key)};
}

// Takes the key from between the prefix and a final run of digits: "message:room:7:42" gives
// "room:7". Cutting at the last colon lets the key contain colons itself. Ids of any other shape
// give an empty key.
std::wstring conversationKeyOfToastId(const std::wstring& toastId) {
    const std::wstring prefix(kMessageIdPrefix);
    if (toastId.size() <= prefix.size() || toastId.compare(0, prefix.size(), prefix) != 0) return {};
    const size_t cut = toastId.find_last_of(L':');
    // For "message:42" the last colon is the prefix's own at index 7, below the prefix length of
    // 8, so there is no key; the second test refuses an id that ends in a colon.
    if (cut < prefix.size() || cut + 1 == toastId.size()) return {};
    for (size_t i = cut + 1; i < toastId.size(); ++i) {
        if (toastId[i] < L'0' || toastId[i] > L'9') return {};
    }
    return toastId.substr(prefix.size(), cut - prefix.size());
}

// The callback runs while the mutex is held, on the thread that delivered the event, so it should
// be short and must not call back into this sink.
void EventSink::clicked(const LaunchTarget& target) {
    std::lock_guard lock(mutex_);
    if (clicked_) clicked_(target);
}

void EventSink::closed(const std::wstring& toastId, int reason) {
    std::lock_guard lock(mutex_);
    if (closed_) closed_(toastId, reason);
}

// Waits for a callback running on another thread. Once it returns, later events find empty
// functions and do nothing, even though handlers may still hold the sink.
void EventSink::detach() {
    std::lock_guard lock(mutex_);
    clicked_ = {};
    closed_ = {};
}

std::shared_ptr<const Runtime> Runtime::system() {
    // Initialised once, also when several threads ask first at the same time; later callers share
    // the same table.
    static const std::shared_ptr<const Runtime> loaded = [] {
        auto runtime = std::make_shared<Runtime>();
        // Kept loaded: runtime objects and their handlers may outlive any one caller.
        HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        runtime->initialize = lookup<decltype(runtime->initialize)>(combase, "RoInitialize");
        runtime->uninitialize = lookup<decltype(runtime->uninitialize)>(combase, "RoUninitialize");
        runtime->createString = lookup<decltype(runtime->createString)>(combase, "WindowsCreateString");
        runtime->deleteString = lookup<decltype(runtime->deleteString)>(combase, "WindowsDeleteString");
        runtime->stringBuffer = lookup<decltype(runtime->stringBuffer)>(combase, "WindowsGetStringRawBuffer");
        runtime->getFactory = lookup<decltype(runtime->getFactory)>(combase, "RoGetActivationFactory");
        runtime->activateInstance =
            lookup<decltype(runtime->activateInstance)>(combase, "RoActivateInstance");
        return std::shared_ptr<const Runtime>(std::move(runtime));
    }();
    return loaded;
}

toast_abi::IToastEventHandler* makeActivatedHandler(LaunchTarget bound, std::shared_ptr<EventSink> sink,
                                                    std::shared_ptr<const Runtime> runtime) {
    return new ActivatedHandler(std::move(bound), std::move(sink), std::move(runtime));
}

toast_abi::IToastEventHandler* makeClosedHandler(const GUID& handlerId, std::wstring toastId, int reason,
                                                 std::shared_ptr<EventSink> sink) {
    return new ClosedHandler(handlerId, std::move(toastId), reason, std::move(sink));
}

// `shown` and `order` hold the same ids, each once, and have to change together. Events do not
// change them: a clicked or dismissed toast stays listed until close, forget, a replacement or the
// limit removes it.
struct Notifier::State {
    struct Shown {
        Ref<toast_abi::IToastNotification> toast;
        // Registration tokens, needed to remove the handlers again; they are zero until the
        // matching add call fills them.
        EventRegistrationToken activated{}, dismissed{}, failed{};
    };

    std::shared_ptr<EventSink> sink;
    std::shared_ptr<const Runtime> runtime;
    bool initialized = false;
    Ref<toast_abi::IToastNotifier> notifier;
    // Why there is no notifier; show appends it to its own message, so it has a text even before
    // the first open.
    std::string openError = "the toast notifier was not opened";
    std::map<std::wstring, Shown> shown;
    std::vector<std::wstring> order;  // of `shown`, oldest first

    // Stops listening and drops the entry, but does not withdraw the toast from the screen; close
    // does that.
    void erase(std::wstring id) {  // a copy: `id` may be an element of `order`
        const auto it = shown.find(id);
        if (it == shown.end()) return;
        detach(it->second);
        shown.erase(it);
        std::erase(order, id);
    }

    // Also called by show for an entry whose registration stopped halfway, so the results of the
    // three calls are not looked at.
    void detach(Shown& entry) {
        entry.toast->remove_Activated(entry.activated);
        entry.toast->remove_Dismissed(entry.dismissed);
        entry.toast->remove_Failed(entry.failed);
    }
};

Notifier::Notifier(std::shared_ptr<EventSink> sink) : Notifier(std::move(sink), Runtime::system()) {}

Notifier::Notifier(std::shared_ptr<EventSink> sink, std::shared_ptr<const Runtime> runtime)
    : state_(std::make_unique<State>()) {
    state_->sink = std::move(sink);
    state_->runtime = std::move(runtime);
}

// Handlers go first, then the toasts and the notifier, and the runtime is closed last, because its
// objects have to be released while it is still initialised.
Notifier::~Notifier() {
    for (auto& [id, entry] : state_->shown) state_->detach(entry);
    state_->shown.clear();
    state_->notifier = {};
    // Balances the one successful initialize. The runtime counts these per thread, so the Notifier
    // has to be destroyed on the thread that opened it.
    if (state_->initialized) state_->runtime->uninitialize();
}

std::string Notifier::open(const std::wstring& appUserModelId) {
    State& s = *state_;
    // Dropped before anything can fail, so a failed reopening leaves no notifier from an earlier
    // id in use.
    s.notifier = {};
    const Runtime& runtime = *s.runtime;
    if (!runtime.complete()) {
        s.openError = "this system has no Windows runtime";
        return s.openError;
    }
    if (!s.initialized) {
        // The UI thread already is a single-threaded apartment under Qt: that answers S_FALSE.
        const HRESULT result = runtime.initialize(RO_INIT_SINGLETHREADED);
        // S_FALSE counts as success and needs its uninitialize too. A failure is not reported
        // here; the calls below show whether the runtime can be used.
        s.initialized = SUCCEEDED(result);
    }
    const RuntimeString className(runtime, toast_abi::kToastManagerClass);
    const RuntimeString id(runtime, appUserModelId);
    Ref<toast_abi::IToastNotificationManagerStatics> manager;
    HRESULT result = className.result();
    if (SUCCEEDED(result)) {
        result = runtime.getFactory(className.get(), toast_abi::kToastManagerStaticsId, manager.putVoid());
    }
    if (FAILED(result) || !manager) {
        s.openError = "the toast manager is missing (error " + hresultText(result) + ")";
        return s.openError;
    }
    result = id.result();
    if (SUCCEEDED(result)) result = manager->CreateToastNotifierWithId(id.get(), s.notifier.put());
    if (FAILED(result) || !s.notifier) {
        s.notifier = {};
        s.openError = "the toast notifier could not be created (error " + hresultText(result) + ")";
        return s.openError;
    }
    s.openError.clear();
    return {};
}

// Returns an empty text on success and a message otherwise. The new toast is recorded only after
// the system has accepted it, so a failure leaves an earlier toast with the same id tracked and
// heard.
std::string Notifier::show(const std::wstring& toastId, const std::wstring& title, const std::wstring& body) {
    State& s = *state_;
    if (!s.notifier) return "Windows toasts are not available: " + s.openError;
    const Runtime& runtime = *s.runtime;
    const auto failed = [](const char* what, HRESULT result) {
        return std::string("Windows toast could not be shown: ") + what + " (error " + hresultText(result) +
               ")";
    };
    const LaunchTarget target{toastId, conversationKeyOfToastId(toastId)};

    const RuntimeString documentClass(runtime, toast_abi::kXmlDocumentClass);
    Ref<IInspectable> instance;
    HRESULT result = documentClass.result();
    if (SUCCEEDED(result)) result = runtime.activateInstance(documentClass.get(), instance.put());
    Ref<toast_abi::IXmlDocumentIO> documentIo;
    // One document object is used through two interfaces: this one loads the text, and
    // IXmlDocument is what the toast factory takes.
    if (SUCCEEDED(result))
        result = instance->QueryInterface(toast_abi::kXmlDocumentIOId, documentIo.putVoid());
    if (FAILED(result)) return failed("no XML document", result);
    const RuntimeString content(runtime, toastXml(title, body, launchArgument(target)));
    result = content.result();
    if (SUCCEEDED(result)) result = documentIo->LoadXml(content.get());
    Ref<toast_abi::IXmlDocument> document;
    if (SUCCEEDED(result)) result = instance->QueryInterface(toast_abi::kXmlDocumentId, document.putVoid());
    if (FAILED(result)) return failed("its content was not accepted", result);

    const RuntimeString toastClass(runtime, toast_abi::kToastNotificationClass);
    Ref<toast_abi::IToastNotificationFactory> factory;
    result = toastClass.result();
    if (SUCCEEDED(result)) {
        result =
            runtime.getFactory(toastClass.get(), toast_abi::kToastNotificationFactoryId, factory.putVoid());
    }
    State::Shown entry;
    if (SUCCEEDED(result)) result = factory->CreateToastNotification(document.get(), entry.toast.put());
    if (FAILED(result) || !entry.toast) return failed("the toast was not created", result);

    // Each Ref takes over the first reference of a new handler and releases it on return; the
    // toast keeps its own through the add calls.
    Ref<toast_abi::IToastEventHandler> activated(makeActivatedHandler(target, s.sink, s.runtime));
    Ref<toast_abi::IToastEventHandler> dismissed(
        makeClosedHandler(toast_abi::kDismissedHandlerId, toastId, kClosedByDismissal, s.sink));
    Ref<toast_abi::IToastEventHandler> failedToShow(
        makeClosedHandler(toast_abi::kFailedHandlerId, toastId, kClosedByFailure, s.sink));
    // Handlers are added before Show, so that an event raised right away is not missed.
    result = entry.toast->add_Activated(activated.get(), &entry.activated);
    if (SUCCEEDED(result)) result = entry.toast->add_Dismissed(dismissed.get(), &entry.dismissed);
    if (SUCCEEDED(result)) result = entry.toast->add_Failed(failedToShow.get(), &entry.failed);
    if (SUCCEEDED(result)) result = s.notifier->Show(entry.toast.get());
    if (FAILED(result)) {
        // The handlers already added would otherwise stay on a toast that was never recorded.
        s.detach(entry);
        return failed("the system refused it", result);
    }
    // Removed before the limit is checked, so replacing a toast does not push out another one. It
    // is also needed because emplace keeps an existing entry and `order` would list the id twice.
    s.erase(toastId);
    // Left where the system shows it, but no longer heard: a click on it opens nothing.
    while (s.order.size() >= kMaxShownToasts) s.erase(s.order.front());
    s.shown.emplace(toastId, std::move(entry));
    s.order.push_back(toastId);
    return {};
}

void Notifier::close(const std::wstring& toastId) {
    State& s = *state_;
    const auto it = s.shown.find(toastId);
    if (it == s.shown.end()) return;
    s.detach(it->second);  // first, so withdrawing it reports nothing
    // Without a notifier, as after a failed reopening, the toast cannot be withdrawn and only the
    // entry is dropped.
    if (s.notifier) s.notifier->Hide(it->second.toast.get());
    s.shown.erase(it);
    std::erase(s.order, toastId);
}

void Notifier::forget(const std::wstring& toastId) {
    // Unlike close, leaves the toast where the system shows it; its later events are no longer
    // heard.
    state_->erase(toastId);
}

size_t Notifier::shownCount() const {
    // Counts the toasts still tracked, not those visible on the screen.
    return state_->shown.size();
}

}  // namespace windows_toasts
