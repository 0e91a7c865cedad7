// Which part of the measurement window has the sound devices: its reverberation run (with the
// start delay counting down) or its sound insulation view (a position recording, or its T2
// measurement). One at a time: the output would play two noises into one room and the input
// feed two recordings, each spoiling the other. The window owns it and hands it to the view it
// opens; each part takes it before it starts, is refused while the other has it, and lets it go
// when it ends; whoever listens is told of every change, to enable or disable its Start/Record.
//
// Threading: UI thread only.
#pragma once

#include <functional>
#include <map>

namespace rtwin {

class DeviceUse {
public:
    enum class User { None, Reverberation, Insulation };

    // False while the other part has the devices.
    bool Take(User who)
    {
        if (m_user == who) return true;
        if (m_user != User::None) return false;
        m_user = who;
        Notify();
        return true;
    }
    void Release(User who)
    {
        if (m_user != who) return;
        m_user = User::None;
        Notify();
    }
    // The other part has the devices.
    bool TakenFrom(User who) const { return m_user != User::None && m_user != who; }
    User Holder() const { return m_user; }

    // A listener is called after each change until it is removed (before its owner goes).
    int Listen(std::function<void()> listener)
    {
        m_listeners.emplace(++m_lastId, std::move(listener));
        return m_lastId;
    }
    void Unlisten(int id) { m_listeners.erase(id); }

private:
    void Notify()
    {
        // A listener may take or release in turn; a copy keeps the walk valid.
        const auto listeners = m_listeners;
        for (const auto& [id, listener] : listeners) listener();
    }

    User m_user = User::None;
    std::map<int, std::function<void()>> m_listeners;
    int m_lastId = 0;
};

} // namespace rtwin
