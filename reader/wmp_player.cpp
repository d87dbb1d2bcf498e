#include "wmp_player.h"

#include <oleauto.h>

#include "win_text.h"

namespace qw::reader {

namespace {

// {6BF52A52-394A-11d3-B153-00C04F79FAA6}
constexpr CLSID kWmpClsid = {0x6BF52A52, 0x394A, 0x11d3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};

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
    if (FAILED(CoCreateInstance(kWmpClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&m_player))))
        m_player = nullptr;
    if (!m_player)
        return false;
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
    if (!ensurePlayer())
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
    if (!invoke(m_player, L"playState", DISPATCH_PROPERTYGET, nullptr, &result))
        return services::PlayState::Undefined;
    VARIANT asInt;
    VariantInit(&asInt);
    long state = 0;
    if (SUCCEEDED(VariantChangeType(&asInt, &result, 0, VT_I4)))
        state = asInt.lVal;
    VariantClear(&result);
    if (state < 0 || state > static_cast<long>(services::PlayState::Reconnecting))
        return services::PlayState::Undefined;
    return static_cast<services::PlayState>(state);
}

}  // namespace qw::reader
