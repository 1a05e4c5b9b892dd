/*
 * Tests toast notifications from the text they carry to the events they send back. The first tests
 * cover the pure parts: XML escaping, and launch arguments that turn a toast id and conversation
 * key into a string and back. Next, the click and close handlers are invoked directly with fake
 * event arguments, and a Heard object collects what reaches the sink. The last tests run a
 * Notifier over a copy of the system runtime whose look-ups lead to a fake toast service, so shown
 * toasts, attached handlers and reference counts can be inspected.
 */
#include "core/notifications/windows_toasts.h"

#include "core/notifications/windows_toast_runtime.h"
#include "core/notifications/windows_toast_setup.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace windows_toasts;

// What reached the sink, in order.
struct Heard {
    // Both callbacks capture this object's address, so a Heard must stay where it was built and
    // outlive any call that reaches an attached sink.
    std::vector<LaunchTarget> clicks;
    std::vector<std::pair<std::wstring, int>> closes;
    std::shared_ptr<EventSink> sink = std::make_shared<EventSink>(
        [this](const LaunchTarget& target) { clicks.push_back(target); },
        [this](const std::wstring& id, int reason) { closes.emplace_back(id, reason); });
};

TEST(WindowsToastContent, TitleBodyAndLaunchAreTextNeverMarkup) {
    // The launch text is encoded twice. The colons of the id become %3A inside the argument, and
    // the ampersand between the two fields then becomes &amp; when toastXml puts the argument into
    // an attribute.
    const std::wstring launch = launchArgument({L"message:1:g42:17", L"1:g42"});
    EXPECT_EQ(toastXml(L"【强通知】ziz", L"<b>hi</b> & \"q\" 'a'\n第二行", launch),
              L"<toast launch=\"toast=message%3A1%3Ag42%3A17&amp;conversation=1%3Ag42\"><visual>"
              L"<binding template=\"ToastGeneric\"><text>【强通知】ziz</text>"
              L"<text>&lt;b&gt;hi&lt;/b&gt; &amp; &quot;q&quot; &apos;a&apos;\n第二行</text>"
              L"</binding></visual></toast>");
    // A server text that tries to close the element stays inside it.
    EXPECT_EQ(
        toastXml(L"a</text><text>b", L"", L""),
        L"<toast launch=\"\"><visual><binding template=\"ToastGeneric\"><text>a&lt;/text&gt;&lt;text&gt;b"
        L"</text><text></text></binding></visual></toast>");
}

// The length 9 given with the first literal keeps its embedded zero unit, which must be among the
// dropped characters rather than end the text.
TEST(WindowsToastContent, CharactersXmlCannotCarryAreDroppedOrReplacedAndLongTextIsCut) {
    // Controls other than tab and line breaks are dropped; a lone surrogate and the two
    // non-characters become the replacement character; a pair stays.
    EXPECT_EQ(escapeXml(std::wstring(L"a\0b\x01\x1F\tc\r\n", 9) + L"\xD800x\xDC00\xFFFE\xFFFF\xD83D\xDE00"),
              L"ab\tc\r\n\xFFFDx\xFFFD\xFFFD\xFFFD\xD83D\xDE00");
    EXPECT_EQ(escapeXml(std::wstring(5000, L'x')).size(), kMaxTextUnits);
    // The cut never splits a pair: the pair that would cross the limit goes whole.
    const std::wstring pairAtTheEdge = std::wstring(kMaxTextUnits - 1, L'x') + L"\xD83D\xDE00";
    // The input is kMaxTextUnits + 1 units long. A plain cut at the limit would keep the first
    // half of the pair, so the result ends one unit short of the limit instead.
    EXPECT_EQ(escapeXml(pairAtTheEdge), std::wstring(kMaxTextUnits - 1, L'x'));
}

TEST(WindowsToastLaunch, TheArgumentCarriesTheToastAndItsConversationBothWays) {
    const std::vector<LaunchTarget> targets = {
        {L"message:1:g42:1700000000000000", L"1:g42"},
        {L"message:notification-test:5", L"notification-test"},
        {L"message:a&b=c%d e:9", L"a&b=c%d e"},
        {L"message:会话#1:9", L"会话#1"},
        {L"message::1", L""},
    };
    // Each key here contains something that could break the format: colons, the separators & and
    // =, a percent sign, a space, or characters outside ASCII. The last one is empty.
    for (const LaunchTarget& target : targets) {
        const std::wstring argument = launchArgument(target);
        EXPECT_EQ(argument.find_first_of(L" <>\"'"), std::wstring::npos);
        EXPECT_EQ(parseLaunchArgument(argument), target) << std::string(argument.begin(), argument.end());
        // The key is what stands between "message:" and the last colon, so
        // "message:1:g42:1700000000000000" gives "1:g42" although the key has a colon itself.
        EXPECT_EQ(conversationKeyOfToastId(target.toastId), target.conversationKey);
    }
}

// The parser takes exactly the form launchArgument produces: both fields, toast first, nothing
// after them, a non-empty toast id and no raw space. Percent escapes must be whole and
// hexadecimal, and must decode to valid UTF-8: %4 is cut short, and %E4 alone is only the first
// byte of a longer sequence.
TEST(WindowsToastLaunch, ArgumentsNotMadeHereAreRefused) {
    for (const wchar_t* argument :
         {L"", L"toast=a", L"conversation=b&toast=a", L"toast=a&conversation=b&x=1", L"toast=&conversation=b",
          L"toast=%zz&conversation=b", L"toast=a%4&conversation=b", L"toast=%E4&conversation=b",
          L"toast=a b&conversation=c", L"toast=a&conversation"}) {
        EXPECT_FALSE(parseLaunchArgument(argument)) << std::wstring(argument).size();
    }
    // An empty conversation is accepted where an empty toast id is not, because a toast may belong
    // to no conversation.
    EXPECT_EQ(parseLaunchArgument(L"toast=t&conversation="), (LaunchTarget{L"t", L""}));
    // Without the "message:" prefix, a key and a final number made only of digits, an id names no
    // conversation and the answer is empty.
    for (const wchar_t* id :
         {L"", L"message:", L"message:k", L"message:k:", L"message:k:12x", L"other:k:1"}) {
        EXPECT_EQ(conversationKeyOfToastId(id), L"");
    }
}

// A runtime object answering for its own interface, counting references on the stack.
template <typename Interface>
class FakeObject : public Interface {
public:
    explicit FakeObject(const GUID& id) : id_(id) {}
    virtual ~FakeObject() = default;
    // Answers to IUnknown, to the id given at construction and to whatever a subclass adds through
    // answers.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, id_) || answers(riid)) {
            *object = static_cast<Interface*>(this);
            // A pointer handed out by QueryInterface carries a reference that the receiver has to
            // release. The tests find a missing Release by reading the count afterwards.
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        // COM requires the out pointer to be null when the interface is refused.
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching zero deletes nothing. The object belongs to the stack, to a member or to a
    // unique_ptr, so its count can still be read after the code under test has let go.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
    // Starts at one for the owner in the test; a count back at one means that everyone else has
    // released.
    ULONG references = 1;

protected:
    // Lets a subclass accept a further interface id. The caller still receives an Interface
    // pointer, so this suits only ids whose pointer is passed on without calling methods of its
    // own.
    virtual bool answers(REFIID) const { return false; }

private:
    GUID id_;
};

// The arguments of a click as the runtime hands them to the Activated handler.
class FakeActivatedArgs : public FakeObject<toast_abi::IToastActivatedEventArgs> {
public:
    explicit FakeActivatedArgs(std::wstring arguments)
        : FakeObject(toast_abi::kToastActivatedEventArgsId), arguments_(std::move(arguments)) {}
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) override {
        // Makes a new string on each call, which the caller then owns, as with the real property.
        return Runtime::system()->createString(arguments_.c_str(), UINT32(arguments_.size()), value);
    }

private:
    std::wstring arguments_;
};

TEST(WindowsToastActivation, AClickHandsTheArgumentsTargetToTheSink) {
    // The fake arguments make their strings through the system runtime, so nothing below can work
    // unless it is complete.
    ASSERT_TRUE(Runtime::system()->complete());
    Heard heard;
    const LaunchTarget bound{L"message:1:g42:17", L"1:g42"};
    // The handler arrives with one reference, which the test owns and gives up in its last line.
    // Each successful QueryInterface in between adds one that is released at once.
    toast_abi::IToastEventHandler* handler = makeActivatedHandler(bound, heard.sink, Runtime::system());

    // The runtime asks for the handler's own interface and for agility.
    void* face = nullptr;
    ASSERT_EQ(handler->QueryInterface(toast_abi::kActivatedHandlerId, &face), S_OK);
    EXPECT_EQ(face, handler);
    handler->Release();
    ASSERT_EQ(handler->QueryInterface(toast_abi::kAgileObjectId, &face), S_OK);
    handler->Release();
    // A click handler must not pass for a dismissal handler. Nothing was handed out here, so there
    // is nothing to release.
    EXPECT_EQ(handler->QueryInterface(toast_abi::kDismissedHandlerId, &face), E_NOINTERFACE);

    // This target differs from the bound one on purpose: the first click can only report it if the
    // handler read the arguments.
    FakeActivatedArgs args(launchArgument({L"message:notification-test:5", L"notification-test"}));
    EXPECT_EQ(handler->Invoke(nullptr, &args), S_OK);
    // Arguments of another kind, or none, still click the toast the handler belongs to.
    FakeActivatedArgs foreign(L"action=reply");
    EXPECT_EQ(handler->Invoke(nullptr, &foreign), S_OK);
    EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK);
    // Whatever reference the handler took on the arguments during Invoke has been given back.
    EXPECT_EQ(args.references, 1u);
    ASSERT_EQ(heard.clicks.size(), 3u);
    EXPECT_EQ(heard.clicks[0], (LaunchTarget{L"message:notification-test:5", L"notification-test"}));
    EXPECT_EQ(heard.clicks[1], bound);
    EXPECT_EQ(heard.clicks[2], bound);

    // Once the sink is detached (the facility is gone), a late click goes nowhere.
    heard.sink->detach();
    // The handler outlives the detached sink and can still be invoked; it just has nobody to tell.
    handler->Invoke(nullptr, &args);
    EXPECT_EQ(heard.clicks.size(), 3u);
    // Zero shows that the test held the last reference and that no call above left one behind.
    EXPECT_EQ(handler->Release(), 0u);
}

// Why the runtime says a toast went away, as it hands it to the Dismissed handler.
class FakeDismissedArgs : public FakeObject<toast_abi::IToastDismissedEventArgs> {
public:
    // The reason is fixed at construction, so a test needs one object for each reason it wants to
    // deliver.
    explicit FakeDismissedArgs(toast_abi::ToastDismissalReason reason)
        : FakeObject(toast_abi::kToastDismissedEventArgsId), reason_(reason) {}
    HRESULT STDMETHODCALLTYPE get_Reason(toast_abi::ToastDismissalReason* value) override {
        *value = reason_;
        return S_OK;
    }

private:
    toast_abi::ToastDismissalReason reason_;
};

// The user's dismissal and the application's hiding close the toast; a time-out does not: the
// toast went to the notification centre and stays clickable. A failure closes it too.
TEST(WindowsToastActivation, ADismissalOrAFailureClosesTheBoundToastButATimeOutDoesNot) {
    Heard heard;
    // Both handlers come from one function and differ in the interface they answer to, the toast
    // they are bound to and the reason they report when the arguments give none.
    toast_abi::IToastEventHandler* dismissed =
        makeClosedHandler(toast_abi::kDismissedHandlerId, L"message:k:1", kClosedByDismissal, heard.sink);
    toast_abi::IToastEventHandler* failed =
        makeClosedHandler(toast_abi::kFailedHandlerId, L"message:k:2", kClosedByFailure, heard.sink);
    void* face = nullptr;
    EXPECT_EQ(dismissed->QueryInterface(toast_abi::kDismissedHandlerId, &face), S_OK);
    dismissed->Release();
    FakeDismissedArgs timedOut(toast_abi::kTimedOut);
    FakeDismissedArgs cancelled(toast_abi::kUserCanceled);
    FakeDismissedArgs hidden(toast_abi::kApplicationHidden);
    dismissed->Invoke(nullptr, &timedOut);
    EXPECT_TRUE(heard.closes.empty());
    dismissed->Invoke(nullptr, &cancelled);
    // The reason in the arguments wins over the bound one: this handler was made with
    // kClosedByDismissal but reports kClosedByApplication here.
    dismissed->Invoke(nullptr, &hidden);
    dismissed->Invoke(nullptr, nullptr);  // no reason given: the user's
    failed->Invoke(nullptr, nullptr);
    EXPECT_EQ(heard.closes, (std::vector<std::pair<std::wstring, int>>{{L"message:k:1", kClosedByDismissal},
                                                                       {L"message:k:1", kClosedByApplication},
                                                                       {L"message:k:1", kClosedByDismissal},
                                                                       {L"message:k:2", kClosedByFailure}}));
    // Reading the reason must not leave a reference behind, neither when the close is reported nor
    // when the time-out is ignored.
    EXPECT_EQ(timedOut.references, 1u);
    EXPECT_EQ(hidden.references, 1u);
    dismissed->Release();
    failed->Release();
}

// Wine has no toast service: the failure says why, the set-up is refused, and nothing is
// kept as shown.
TEST(WindowsToastNotifier, WithoutAToastServiceAShowFailsWithItsReason) {
    EXPECT_FALSE(windows_toast_setup::setUp(L"ziz.OrvaneIM.Test"));
    Heard heard;
    Notifier notifier(heard.sink);
    const std::string reason = notifier.open(L"ziz.OrvaneIM.Test");
    // A find from position 0 that yields 0 tests for a prefix; the error code after it is left
    // open.
    EXPECT_EQ(reason.rfind("the toast manager is missing (error 0x", 0), 0u) << reason;
    // The reason open returned is kept and repeated by every later show, so the caller learns why
    // without opening again.
    EXPECT_EQ(notifier.show(L"message:k:1", L"ziz", L"你收到一条新消息"),
              "Windows toasts are not available: " + reason);
    EXPECT_EQ(notifier.shownCount(), 0u);
    notifier.close(L"message:k:1");  // nothing to withdraw: no fault
}

// A stand-in for the toast service, behind the runtime's two look-ups, so the notifier's
// calls can be followed: the document it loads, the toasts it shows and withdraws, and the
// handlers it attaches.
struct FakeToastService;
// The replaced runtime functions below capture nothing and reach the fake through this pointer. It
// must be set before a Notifier uses fakeRuntime and stay set until that Notifier is destroyed.
FakeToastService* service = nullptr;


std::wstring text(HSTRING value) {
    // Copies by the reported length rather than up to a zero. A null buffer gives an empty string.
    UINT32 length = 0;
    const PCWSTR buffer = Runtime::system()->stringBuffer(value, &length);
    return buffer ? std::wstring(buffer, length) : std::wstring();
}

class FakeDocument : public FakeObject<toast_abi::IXmlDocumentIO> {
public:
    FakeDocument() : FakeObject(toast_abi::kXmlDocumentIOId) {}
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
        // Keeps the text without parsing it, so malformed XML would load here as well; the tests
        // compare the text itself.
        loaded = text(xml);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable*, IInspectable**) override { return E_NOTIMPL; }
    std::wstring loaded;

protected:
    // The document's other face: only handed on, so one object serves both.
    bool answers(REFIID riid) const override { return IsEqualGUID(riid, toast_abi::kXmlDocumentId); }
};

class FakeToast : public FakeObject<toast_abi::IToastNotification> {
public:
    FakeToast() : FakeObject(toast_abi::kToastNotificationId) {}
    HRESULT STDMETHODCALLTYPE get_Content(toast_abi::IXmlDocument**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Dismissed(toast_abi::IToastEventHandler* h,
                                            EventRegistrationToken* t) override {
        return attach(dismissed, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken t) override {
        return detach(dismissed, t);
    }
    HRESULT STDMETHODCALLTYPE add_Activated(toast_abi::IToastEventHandler* h,
                                            EventRegistrationToken* t) override {
        return attach(activated, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken t) override {
        return detach(activated, t);
    }
    HRESULT STDMETHODCALLTYPE add_Failed(toast_abi::IToastEventHandler* h,
                                         EventRegistrationToken* t) override {
        return attach(failed, h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken t) override { return detach(failed, t); }

    // A non-null slot means that a handler is attached and referenced. The tests read these to see
    // what the notifier holds on to, and invoke them to play the system's part.
    toast_abi::IToastEventHandler* activated = nullptr;
    toast_abi::IToastEventHandler* dismissed = nullptr;
    toast_abi::IToastEventHandler* failed = nullptr;
    toast_abi::IXmlDocument* content = nullptr;

private:
    static constexpr INT64 kToken = 7;
    static HRESULT attach(toast_abi::IToastEventHandler*& slot, toast_abi::IToastEventHandler* handler,
                          EventRegistrationToken* token) {
        // The event source holds its own reference, so the notifier may release its handler right
        // after attaching it. The matching Release is in detach.
        handler->AddRef();
        slot = handler;
        token->value = kToken;
        return S_OK;
    }
    static HRESULT detach(toast_abi::IToastEventHandler*& slot, EventRegistrationToken token) {
        // Removing a handler twice, or with a token that attach did not give out, is refused
        // instead of releasing something that is not held.
        if (!slot || token.value != kToken) return E_INVALIDARG;
        slot->Release();
        slot = nullptr;
        return S_OK;
    }
};

class FakeFactory : public FakeObject<toast_abi::IToastNotificationFactory> {
public:
    FakeFactory() : FakeObject(toast_abi::kToastNotificationFactoryId) {}
    // Only declared here: the body makes a toast inside the service, whose type is not complete
    // until all the fakes are defined.
    HRESULT STDMETHODCALLTYPE CreateToastNotification(toast_abi::IXmlDocument* content,
                                                      toast_abi::IToastNotification** value) override;
};

class FakeNotifier : public FakeObject<toast_abi::IToastNotifier> {
public:
    FakeNotifier() : FakeObject(toast_abi::kToastNotifierId) {}
    HRESULT STDMETHODCALLTYPE Show(toast_abi::IToastNotification* toast) override {
        // A refused toast is not recorded, so the shown list holds only those the service
        // accepted.
        if (FAILED(showResult)) return showResult;
        shown.push_back(toast);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(toast_abi::IToastNotification* toast) override {
        hidden.push_back(toast);
        return S_OK;
    }
    HRESULT showResult = S_OK;
    // Plain pointers without references, so recording a toast does not disturb the counts the
    // tests check. The service's toasts list keeps the objects alive.
    std::vector<toast_abi::IToastNotification*> shown, hidden;
};

class FakeManager : public FakeObject<toast_abi::IToastNotificationManagerStatics> {
public:
    FakeManager() : FakeObject(toast_abi::kToastManagerStaticsId) {}
    // Fails on purpose: a notifier can only be had here by passing an application id.
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(toast_abi::IToastNotifier**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id,
                                                        toast_abi::IToastNotifier** value) override;
};

struct FakeToastService {
    FakeManager manager;
    FakeNotifier notifier;
    FakeFactory factory;
    // Held by pointer so that each object keeps its address while the list grows; the code under
    // test and the tests both hold on to those addresses.
    std::vector<std::unique_ptr<FakeDocument>> documents;
    std::vector<std::unique_ptr<FakeToast>> toasts;
    std::wstring notifierId;
    int initialized = 0, uninitialized = 0;
};

HRESULT FakeFactory::CreateToastNotification(toast_abi::IXmlDocument* content,
                                             toast_abi::IToastNotification** value) {
    service->toasts.push_back(std::make_unique<FakeToast>());
    // Stored without a reference and used only to compare identity with the loaded document.
    service->toasts.back()->content = content;
    service->toasts.back()->AddRef();  // the caller's reference; the fake keeps its own
    *value = service->toasts.back().get();
    return S_OK;
}

HRESULT FakeManager::CreateToastNotifierWithId(HSTRING id, toast_abi::IToastNotifier** value) {
    service->notifierId = text(id);
    // The reference handed to the caller. The notifier must return it when it is destroyed, which
    // a test checks by finding the count at one again.
    service->notifier.AddRef();
    *value = &service->notifier;
    return S_OK;
}

std::shared_ptr<const Runtime> fakeRuntime() {
    // A copy, so replacing functions below leaves the shared system runtime as it was.
    auto runtime = std::make_shared<Runtime>(*Runtime::system());  // its strings are the system's
    // Counts the call and then yields S_OK through the comma operator. Together with uninitialize
    // it shows whether the calls are balanced.
    runtime->initialize = [](RO_INIT_TYPE) -> HRESULT { return ++service->initialized, S_OK; };
    runtime->uninitialize = [] { ++service->uninitialized; };
    // Only the manager and the toast classes have a factory here. Any other name fails as an
    // unregistered class would, so a wrong class name shows up as an error.
    runtime->getFactory = [](HSTRING name, REFIID riid, void** factory) -> HRESULT {
        const std::wstring className = text(name);
        if (className == toast_abi::kToastManagerClass) return service->manager.QueryInterface(riid, factory);
        if (className == toast_abi::kToastNotificationClass)
            return service->factory.QueryInterface(riid, factory);
        return REGDB_E_CLASSNOTREG;
    };
    runtime->activateInstance = [](HSTRING name, IInspectable** instance) -> HRESULT {
        if (text(name) != toast_abi::kXmlDocumentClass) return REGDB_E_CLASSNOTREG;
        service->documents.push_back(std::make_unique<FakeDocument>());
        // One reference goes to the caller while the list keeps the object itself, so the loaded
        // text can be read after the notifier has released the document.
        service->documents.back()->AddRef();
        *instance = service->documents.back().get();
        return S_OK;
    };
    return runtime;
}

class WindowsToastShowTest : public ::testing::Test {
protected:
    // A Notifier made in a test body is destroyed before TearDown runs, so its last calls into the
    // runtime still find the service.
    void SetUp() override { service = &fake; }
    void TearDown() override { service = nullptr; }
    FakeToastService fake;
    Heard heard;
};

TEST_F(WindowsToastShowTest, AShownToastCarriesItsContentAndAClickComesBackAsItsTarget) {
    {
        // The inner block ends the notifier's life before the final checks, which look at what its
        // destructor gave back.
        Notifier notifier(heard.sink, fakeRuntime());
        // Showing before open is an error with a text, not a fault, and it must create no toast:
        // the list is expected to hold one after the next show.
        EXPECT_EQ(
            notifier.show(L"message:1:g42:17", L"t", L"b").rfind("Windows toasts are not available: ", 0),
            0u);
        ASSERT_EQ(notifier.open(L"dud.ovudizodeda.zedezor"), "");
        EXPECT_EQ(fake.notifierId, L"dud.ovudizodeda.zedezor");

        ASSERT_EQ(notifier.show(L"message:1:g42:17", L"【强通知】ziz", L"a<b"), "");
        ASSERT_EQ(fake.toasts.size(), 1u);
        FakeToast& toast = *fake.toasts[0];
        // The launch text is given here with a bare ampersand, since toastXml does the escaping on
        // both sides of the comparison.
        EXPECT_EQ(fake.documents[0]->loaded,
                  toastXml(L"【强通知】ziz", L"a<b", L"toast=message%3A1%3Ag42%3A17&conversation=1%3Ag42"));
        // The toast is made from the loaded document, and shown.
        EXPECT_EQ(static_cast<void*>(toast.content), static_cast<void*>(fake.documents[0].get()));
        EXPECT_EQ(fake.notifier.shown, (std::vector<toast_abi::IToastNotification*>{&toast}));
        ASSERT_TRUE(toast.activated && toast.dismissed && toast.failed);
        EXPECT_EQ(notifier.shownCount(), 1u);

        // The user clicks: the runtime hands the launch argument back to the handler.
        FakeActivatedArgs args(L"toast=message%3A1%3Ag42%3A17&conversation=1%3Ag42");
        toast.activated->Invoke(&toast, &args);
        EXPECT_EQ(heard.clicks, (std::vector<LaunchTarget>{{L"message:1:g42:17", L"1:g42"}}));
        // Its time runs out: it stays in the notification centre, known and clickable.
        FakeDismissedArgs timedOut(toast_abi::kTimedOut);
        toast.dismissed->Invoke(&toast, &timedOut);
        EXPECT_TRUE(heard.closes.empty());
        EXPECT_EQ(notifier.shownCount(), 1u);
        toast.activated->Invoke(&toast, &args);
        EXPECT_EQ(heard.clicks.size(), 2u);
        // Missing arguments count as the user's dismissal, the reason bound to this handler.
        toast.dismissed->Invoke(&toast, nullptr);
        EXPECT_EQ(heard.closes,
                  (std::vector<std::pair<std::wstring, int>>{{L"message:1:g42:17", kClosedByDismissal}}));

        // Forgotten after the click: its handlers are let go, the toast is not withdrawn.
        notifier.forget(L"message:1:g42:17");
        // The handlers can only leave their slots through the remove calls with the right token,
        // so the notifier must have kept the tokens.
        EXPECT_FALSE(toast.activated || toast.dismissed || toast.failed);
        EXPECT_TRUE(fake.notifier.hidden.empty());
        EXPECT_EQ(notifier.shownCount(), 0u);
        EXPECT_EQ(toast.references, 1u);  // only the fake's own
    }
    EXPECT_EQ(fake.initialized, 1);
    // One uninitialize for the one initialize: the destructor balances what open began.
    EXPECT_EQ(fake.uninitialized, 1);
    EXPECT_EQ(fake.notifier.references, 1u);
}

TEST_F(WindowsToastShowTest, CloseWithdrawsTheToastWithoutReportingItAndARefusedShowKeepsNothing) {
    Notifier notifier(heard.sink, fakeRuntime());
    ASSERT_EQ(notifier.open(L"dud.ovudizodeda.zedezor"), "");
    ASSERT_EQ(notifier.show(L"message:k:1", L"ziz", L"one"), "");
    ASSERT_EQ(notifier.show(L"message:k:2", L"ziz", L"two"), "");
    FakeToast& first = *fake.toasts[0];
    notifier.close(L"message:k:1");
    EXPECT_EQ(fake.notifier.hidden, (std::vector<toast_abi::IToastNotification*>{&first}));
    // With its handlers removed, a dismissal that follows the withdrawal has nobody to report to,
    // so closing from the application is not echoed as an event.
    EXPECT_FALSE(first.activated || first.dismissed || first.failed);
    EXPECT_EQ(notifier.shownCount(), 1u);

    // From here on Show refuses, while the two toasts already accepted are unaffected. The code
    // appears as 0x80070005 in the text below.
    fake.notifier.showResult = E_ACCESSDENIED;
    EXPECT_EQ(notifier.show(L"message:k:3", L"ziz", L"three"),
              "Windows toast could not be shown: the system refused it (error 0x80070005)");
    // The third toast was created before Show refused it, so any handlers put on it have to come
    // off again.
    EXPECT_FALSE(fake.toasts[2]->activated || fake.toasts[2]->dismissed || fake.toasts[2]->failed);
    // The one still counted is "message:k:2".
    EXPECT_EQ(notifier.shownCount(), 1u);
    EXPECT_TRUE(heard.clicks.empty() && heard.closes.empty());
}

// Toasts whose time ran out are never closed: however many come, only the newest
// kMaxShownToasts are kept and heard; an older one is let go, not withdrawn.
TEST_F(WindowsToastShowTest, OnlyTheNewestToastsAreKeptAndAnOlderOneIsLetGoNotWithdrawn) {
    Notifier notifier(heard.sink, fakeRuntime());
    ASSERT_EQ(notifier.open(L"dud.ovudizodeda.zedezor"), "");
    // Numbers start at one, so index 0 is "message:1:g42:1", and each id belongs to the
    // conversation "1:g42".
    const auto idOf = [](size_t i) { return L"message:1:g42:" + std::to_wstring(i + 1); };
    // Thirty more than the limit, so the toasts at indexes 0 to 29 have to be let go and index 30
    // is the oldest one kept.
    const size_t total = kMaxShownToasts + 30;
    FakeDismissedArgs timedOut(toast_abi::kTimedOut);
    for (size_t i = 0; i < total; ++i) {
        ASSERT_EQ(notifier.show(idOf(i), L"ziz", L"m"), "");
        // A time-out neither closes the toast nor frees its place, so only the limit can keep the
        // number down.
        fake.toasts.back()->dismissed->Invoke(fake.toasts.back().get(), &timedOut);
        EXPECT_LE(notifier.shownCount(), kMaxShownToasts);
    }
    EXPECT_EQ(notifier.shownCount(), kMaxShownToasts);
    EXPECT_TRUE(fake.notifier.hidden.empty());
    EXPECT_TRUE(heard.closes.empty());
    for (size_t i = 0; i < total; ++i) {
        const FakeToast& toast = *fake.toasts[i];
        const bool kept = i >= total - kMaxShownToasts;
        EXPECT_EQ(bool(toast.activated), kept) << i;
        EXPECT_EQ(bool(toast.dismissed), kept) << i;
        // Two references are the fake's own and the notifier's; a toast that was let go is back to
        // the fake's alone.
        EXPECT_EQ(toast.references, kept ? 2u : 1u) << i;  // a kept one also holds ours
    }
    // The newest are still heard: a click from the notification centre names its chat.
    FakeToast& newest = *fake.toasts.back();
    // Without arguments the handler falls back on its bound target. Only the id was passed to
    // show, so the conversation key has to come from the id.
    newest.activated->Invoke(&newest, nullptr);
    EXPECT_EQ(heard.clicks, (std::vector<LaunchTarget>{{idOf(total - 1), L"1:g42"}}));

    // Shown again under a kept id, a toast replaces the old one instead of taking a place.
    ASSERT_EQ(notifier.show(idOf(total - 1), L"ziz", L"again"), "");
    EXPECT_EQ(notifier.shownCount(), kMaxShownToasts);
    // The handlers of the replaced toast are removed, so one id is never heard through two toasts.
    EXPECT_FALSE(newest.activated);
    // Still index 30: a replacement leaves the count unchanged, so the oldest kept toast must not
    // be pushed out.
    EXPECT_TRUE(fake.toasts[total - kMaxShownToasts]->activated);
    // Forgetting one frees its place: the next show lets nothing go.
    notifier.forget(idOf(total - 2));
    // Forgetting brought the count to one below the limit, and this new id fills it again. Index
    // 30 therefore survives once more.
    ASSERT_EQ(notifier.show(L"message:0:u7:1", L"ziz", L"m"), "");
    EXPECT_EQ(notifier.shownCount(), kMaxShownToasts);
    EXPECT_TRUE(fake.toasts[total - kMaxShownToasts]->activated);
}

}  // namespace
