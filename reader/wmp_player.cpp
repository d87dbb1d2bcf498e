#include "wmp_player.h"

#include <oleauto.h>

#include <cstdio>

#include "win_text.h"

namespace qw::reader {

namespace {

// {6BF52A52-394A-11d3-B153-00C04F79FAA6}
constexpr CLSID kWmpClsid = {0x6BF52A52, 0x394A, 0x11d3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};
// IWMPPlayer4, IWMPPlayer and IWMPCore: dual interfaces of the player.
constexpr IID kWmpPlayer4 = {0x6C497D62, 0x8919, 0x413c, {0x82, 0xDB, 0xE9, 0x35, 0xFB, 0x3E, 0xC5, 0x84}};
constexpr IID kWmpPlayer = {0x6BF52A4F, 0x394A, 0x11d3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};
constexpr IID kWmpCore = {0xD84CCA99, 0xCCE2, 0x11d2, {0x9E, 0xCC, 0x00, 0x00, 0xF8, 0x08, 0x59, 0x81}};

DISPID dispatchId(IDispatch* object, const wchar_t* name)
{
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        return DISPID_UNKNOWN;
    return id;
}

// Property get, property put (one argument) or method call (no arguments).
bool invoke(IDispatch* object, const wchar_t* name, WORD kind, VARIANT* argument, VARIANT* result)
{
    if (!object)
        return false;
    const DISPID id = dispatchId(object, name);
    if (id == DISPID_UNKNOWN)
        return false;
    DISPPARAMS params{};
    DISPID putId = DISPID_PROPERTYPUT;
    if (argument) {
        params.cArgs = 1;
        params.rgvarg = argument;
        if (kind == DISPATCH_PROPERTYPUT) {
            params.cNamedArgs = 1;
            params.rgdispidNamedArgs = &putId;
        }
    }
    return SUCCEEDED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, nullptr, nullptr));
}

IDispatch* getObject(IDispatch* object, const wchar_t* name)
{
    VARIANT result;
    VariantInit(&result);
    if (!invoke(object, name, DISPATCH_PROPERTYGET, nullptr, &result))
        return nullptr;
    if (result.vt != VT_DISPATCH) {
        VariantClear(&result);
        return nullptr;
    }
    return result.pdispVal;  // the reference is the caller's
}

void callOn(IDispatch* player, const wchar_t* objectName, const wchar_t* method)
{
    IDispatch* object = getObject(player, objectName);
    if (!object)
        return;
    VARIANT ignored;
    VariantInit(&ignored);
    invoke(object, method, DISPATCH_METHOD, nullptr, &ignored);
    VariantClear(&ignored);
    object->Release();
}

}  // namespace

WmpPlayer::~WmpPlayer()
{
    if (m_player) {
        stop();
        m_player->Release();
    }
}

bool WmpPlayer::ensurePlayer()
{
    if (m_player || m_tried)
        return m_player != nullptr;
    m_tried = true;
    IUnknown* object = nullptr;
    HRESULT made = CoCreateInstance(kWmpClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&object));
    if (SUCCEEDED(made)) {
        // Some implementations answer IDispatch only through the player's own interfaces, each
        // of which is a dual interface (an IDispatch first).
        for (const IID& iid : {IID_IDispatch, kWmpPlayer4, kWmpPlayer, kWmpCore}) {
            made = object->QueryInterface(iid, reinterpret_cast<void**>(&m_player));
            if (SUCCEEDED(made) && m_player)
                break;
            m_player = nullptr;
        }
        object->Release();
    }
    if (!m_player) {
        if (m_trace) {
            char text[64];
            std::snprintf(text, sizeof text, "music player unavailable (0x%08lx)", static_cast<unsigned long>(made));
            traceLine(text);
        }
        return false;
    }
    VARIANT mode;
    VariantInit(&mode);
    mode.vt = VT_BSTR;
    mode.bstrVal = SysAllocString(L"invisible");
    invoke(m_player, L"uiMode", DISPATCH_PROPERTYPUT, &mode, nullptr);
    VariantClear(&mode);
    return true;
}

void WmpPlayer::play(const std::string& address)
{
    const bool made = ensurePlayer();
    if (m_trace)
        traceLine("music play " + address);
    if (!made)
        return;
    VARIANT url;
    VariantInit(&url);
    url.vt = VT_BSTR;
    url.bstrVal = SysAllocString(wide(address).c_str());
    invoke(m_player, L"URL", DISPATCH_PROPERTYPUT, &url, nullptr);
    VariantClear(&url);
    callOn(m_player, L"controls", L"play");
    m_played = true;
}

void WmpPlayer::stop()
{
    if (!m_player || !m_played)
        return;
    callOn(m_player, L"controls", L"stop");
}

services::PlayState WmpPlayer::playState() const
{
    if (!m_player)
        return services::PlayState::Undefined;
    VARIANT result;
    VariantInit(&result);
    long state = 0;  // a player that cannot say counts as one that plays nothing
    if (invoke(m_player, L"playState", DISPATCH_PROPERTYGET, nullptr, &result)) {
        VARIANT asInt;
        VariantInit(&asInt);
        if (SUCCEEDED(VariantChangeType(&asInt, &result, 0, VT_I4)))
            state = asInt.lVal;
        VariantClear(&result);
    }
    if (state < 0 || state > static_cast<long>(services::PlayState::Reconnecting))
        state = 0;
    if (m_trace && state != m_lastState)
        traceLine("music state " + std::to_string(state));
    m_lastState = static_cast<int>(state);
    return static_cast<services::PlayState>(state);
}

}  // namespace qw::reader
