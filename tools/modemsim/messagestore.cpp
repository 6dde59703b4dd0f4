/*
 * Keeps numbered messages in named storages and guards every write with the storage's capacity.
 * The public methods go through the two private lookups, which upper-case the name and return null
 * for an unknown storage; each caller turns that null into its own failed or empty result. The map
 * sorts its keys, so a separate list remembers the order in which storages were first set.
 */
#include "modemsim/messagestore.h"

namespace tessel::modemsim {

void MessageStore::setStorage(const QByteArray& name, int capacity)
{
    const QByteArray key = name.toUpper();
    if (!storages_.count(key))
        order_.append(key);
    Storage& target = storages_[key];
    target.capacity = qMax(0, capacity);
    // Taking the capacity from 20 to 10 drops slots 11 and up. erase() returns the next valid
    // iterator, so the loop advances by hand only when it keeps a message.
    for (auto it = target.messages.begin(); it != target.messages.end();) {
        if (it->first > target.capacity)
            it = target.messages.erase(it);
        else
            ++it;
    }
}

bool MessageStore::hasStorage(const QByteArray& name) const
{
    return storage(name) != nullptr;
}

QList<QByteArray> MessageStore::storageNames() const
{
    return order_;
}

int MessageStore::capacity(const QByteArray& name) const
{
    const Storage* target = storage(name);
    return target ? target->capacity : 0;
}

int MessageStore::used(const QByteArray& name) const
{
    const Storage* target = storage(name);
    return target ? static_cast<int>(target->messages.size()) : 0;
}

int MessageStore::add(const QByteArray& name, const StoredMessage& message)
{
    Storage* target = storage(name);
    if (!target)
        return -1;
    // A gap left by remove() is filled first: with slots 1, 2 and 4 taken, the new message gets 3.
    for (int index = 1; index <= target->capacity; ++index) {
        if (!target->messages.count(index)) {
            target->messages[index] = message;
            return index;
        }
    }
    return -1;
}

bool MessageStore::put(const QByteArray& name, int index, const StoredMessage& message)
{
    Storage* target = storage(name);
    // The capacity itself is a valid index; slot 0 is accepted only after setCountFromZero(true).
    if (!target || index < firstIndex_ || index > target->capacity)
        return false;
    target->messages[index] = message;
    return true;
}

bool MessageStore::remove(const QByteArray& name, int index)
{
    Storage* target = storage(name);
    return target && target->messages.erase(index) > 0;
}

// The pointer leads into the map, so it holds until that slot is erased; put() on the same slot
// overwrites the message behind it.
StoredMessage* MessageStore::find(const QByteArray& name, int index)
{
    Storage* target = storage(name);
    if (!target)
        return nullptr;
    auto it = target->messages.find(index);
    return it == target->messages.end() ? nullptr : &it->second;
}

const StoredMessage* MessageStore::find(const QByteArray& name, int index) const
{
    // The cast is harmless because the other overload only looks up and changes nothing.
    return const_cast<MessageStore*>(this)->find(name, index);
}

QList<int> MessageStore::indexes(const QByteArray& name) const
{
    QList<int> result;
    if (const Storage* target = storage(name)) {
        for (const auto& slot : target->messages)
            result.append(slot.first);
    }
    return result;
}

const MessageStore::Storage* MessageStore::storage(const QByteArray& name) const
{
    auto it = storages_.find(name.toUpper());
    return it == storages_.end() ? nullptr : &it->second;
}

MessageStore::Storage* MessageStore::storage(const QByteArray& name)
{
    auto it = storages_.find(name.toUpper());
    return it == storages_.end() ? nullptr : &it->second;
}

} // namespace tessel::modemsim
