#pragma once

#include "modemsim/storedmessage.h"

#include <QByteArray>
#include <QList>
#include <map>

namespace tessel::modemsim {

// The modem's message storages ("SM", "ME", ...), each with numbered messages
// from 1 to its capacity. Storage names are compared in upper case.
class MessageStore {
public:
    // Adds a storage, or changes the capacity of an existing one; messages
    // above a smaller capacity are dropped.
    void setStorage(const QByteArray& name, int capacity);
    bool hasStorage(const QByteArray& name) const;
    QList<QByteArray> storageNames() const;
    int capacity(const QByteArray& name) const;
    int used(const QByteArray& name) const;

    // Puts the message into the lowest free slot; the slot's index, or -1 when
    // the storage is full or unknown.
    int add(const QByteArray& name, const StoredMessage& message);
    // Some modems count their slots from 0: then slot 0 is one more place.
    void setCountFromZero(bool on) { firstIndex_ = on ? 0 : 1; }
    int firstIndex() const { return firstIndex_; }
    // Puts the message into the given slot, replacing what was there.
    bool put(const QByteArray& name, int index, const StoredMessage& message);
    bool remove(const QByteArray& name, int index);
    StoredMessage* find(const QByteArray& name, int index);
    const StoredMessage* find(const QByteArray& name, int index) const;
    // The occupied messages, in ascending order.
    QList<int> indexes(const QByteArray& name) const;

private:
    int firstIndex_ = 1;
    struct Storage {
        int capacity = 0;
        std::map<int, StoredMessage> messages;
    };

    const Storage* storage(const QByteArray& name) const;
    Storage* storage(const QByteArray& name);

    QList<QByteArray> order_;
    std::map<QByteArray, Storage> storages_;
};

} // namespace tessel::modemsim
