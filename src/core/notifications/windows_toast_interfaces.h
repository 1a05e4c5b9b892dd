/*
 * Describes the binary interfaces through which toasts are built, shown and observed. XML loaded
 * through IXmlDocumentIO becomes the content of a toast made by the notification factory; the
 * manager's statics give a notifier that shows or hides it, and handlers registered on the toast
 * receive its events. Calls go by vtable position, so the order and signatures of the virtual
 * methods must stay as they are, even for methods nobody calls.
 */
#pragma once

// The few Windows runtime interfaces the toasts call, which mingw-w64 ships no headers for:
// declared from their public definitions (Windows.UI.Notifications and Windows.Data.Xml.Dom),
// with their IIDs and every method up to the last one called, in their slot order. Runtime
// classes pass as their default interface; arguments the toasts never read are opaque.

#include <windows.h>

#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

namespace toast_abi {

// The manager is a static class, reached through its activation factory and not instantiated. A
// toast needs a factory too, because it is constructed from its content, while an XML document can
// be activated directly.
constexpr wchar_t kToastManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";
constexpr wchar_t kToastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";
constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";

// IAgileObject: event handlers are called on the runtime's threads.
constexpr GUID kAgileObjectId = {
    0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
// QueryInterface and factory lookups compare the whole id, so a single differing digit makes the
// request fail with E_NOINTERFACE.
constexpr GUID kXmlDocumentId = {
    0xF7F3A506, 0x1E87, 0x42D6, {0xBC, 0xFB, 0xB8, 0xC8, 0x09, 0xFA, 0x54, 0x94}};
constexpr GUID kXmlDocumentIOId = {
    0x6CD0E74E, 0xEE65, 0x4489, {0x9E, 0xBF, 0xCA, 0x43, 0xE8, 0x7B, 0xA6, 0x37}};
constexpr GUID kToastManagerStaticsId = {
    0x50AC103F, 0xD235, 0x4598, {0xBB, 0xEF, 0x98, 0xFE, 0x4D, 0x1A, 0x3A, 0xD4}};
constexpr GUID kToastNotifierId = {
    0x75927B93, 0x03F3, 0x41EC, {0x91, 0xD3, 0x6E, 0x5B, 0xAC, 0x1B, 0x38, 0xE7}};
constexpr GUID kToastNotificationFactoryId = {
    0x04124B20, 0x82C6, 0x4229, {0xB1, 0x09, 0xFD, 0x9E, 0xD4, 0x66, 0x2B, 0x53}};
constexpr GUID kToastNotificationId = {
    0x997E2675, 0x059E, 0x4E60, {0x8B, 0x06, 0x17, 0x60, 0x91, 0x7C, 0x8B, 0x80}};
constexpr GUID kToastActivatedEventArgsId = {
    0xE3BF92F3, 0xC197, 0x436F, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4F, 0x8D, 0xAC}};
constexpr GUID kToastDismissedEventArgsId = {
    0x3F89D935, 0xD9CB, 0x4538, {0xA0, 0xF0, 0xFF, 0xE7, 0x65, 0x99, 0x38, 0xF8}};
// TypedEventHandler<ToastNotification, Object>
constexpr GUID kActivatedHandlerId = {
    0xAB54DE2D, 0x97D9, 0x5528, {0xB6, 0xAD, 0x10, 0x5A, 0xFE, 0x15, 0x65, 0x30}};
// TypedEventHandler<ToastNotification, ToastDismissedEventArgs>
constexpr GUID kDismissedHandlerId = {
    0x61C2402F, 0x0ED0, 0x5A18, {0xAB, 0x69, 0x59, 0xF4, 0xAA, 0x99, 0xA3, 0x68}};
// TypedEventHandler<ToastNotification, ToastFailedEventArgs>
constexpr GUID kFailedHandlerId = {
    0x95E3E803, 0xC969, 0x5E3A, {0x97, 0x53, 0xEA, 0x2A, 0xD2, 0x2A, 0x9A, 0x33}};

// Windows.Data.Xml.Dom.IXmlDocument: only handed on.
struct IXmlDocument : IInspectable {};

// A second interface of the XML document object, obtained from it by QueryInterface. IUnknown
// takes slots 0 to 2 and IInspectable 3 to 5, so LoadXml sits in slot 6.
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* loadSettings) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable* file, IInspectable** operation) = 0;
};

// Declared ahead because the handler's Invoke takes a toast, while the toast's own methods take
// handlers.
struct IToastNotification;

// TypedEventHandler<ToastNotification, ...>: the event's arguments pass as their default
// interface, read through QueryInterface where needed.
struct IToastEventHandler : IUnknown {
    // Slot 3, directly after IUnknown: delegates do not derive from IInspectable, and adding that
    // base would move Invoke to slot 6.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;
};

struct IToastActivatedEventArgs : IInspectable {
    // The returned string belongs to the caller, who frees it with WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) = 0;
};

// Windows.UI.Notifications.ToastDismissalReason
enum ToastDismissalReason : int { kUserCanceled = 0, kApplicationHidden = 1, kTimedOut = 2 };

struct IToastDismissedEventArgs : IInspectable {
    // These values are not the closing reasons in windows_toasts.h and need translating: a user's
    // dismissal is 0 here but kClosedByDismissal is 1, and hiding by the application is 1 here but
    // kClosedByApplication is 3.
    virtual HRESULT STDMETHODCALLTYPE get_Reason(ToastDismissalReason* value) = 0;
};

// Content and expiration time fill slots 6 to 8, which puts add_Dismissed at 9, add_Activated at
// 11 and add_Failed at 13. Leaving out an unused method would send later calls to the wrong
// function.
struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;
    // The token written here identifies the registration and is what remove_Dismissed needs; the
    // other two events work the same way.
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IToastEventHandler* handler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastEventHandler* handler,
                                                    EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IToastEventHandler* handler,
                                                 EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;
};

struct IToastNotificationFactory : IInspectable {
    // The new toast comes back with a reference that the caller must release, as do the notifiers
    // created below.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                              IToastNotification** value) = 0;
};

struct IToastNotifier : IInspectable {
    // Success means the request was accepted; a toast that cannot be displayed can still report
    // that later through its Failed event.
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
    // Takes the toast object itself, not an id, so withdrawing one requires having kept the object
    // that was shown.
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;
};

struct IToastNotificationManagerStatics : IInspectable {
    // Takes the identity from the process. It also holds slot 6, so that the variant with an
    // explicit application id stays in slot 7.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId,
                                                                IToastNotifier** value) = 0;
};

}  // namespace toast_abi
