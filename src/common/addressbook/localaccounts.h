#pragma once

#include "common/addressbook/accountsource.h"
#include "platform/data/recordset.h"

namespace tessel {

class DataHandler;

// The accounts of the local tables: enabled SMS users (type 1) and e-mail
// users (type 0), and the broadcast groups with their enabled SMS members.
class LocalAccounts : public AccountSource {
public:
    // The DataHandler is the caller's and must outlive the source.
    explicit LocalAccounts(DataHandler& data) : data_(data) {}
    AccountRows ReadAccounts() override;
    std::optional<QString> ChangeStamp() override;

private:
    DataHandler& data_;
};

} // namespace tessel
