/*
 * Passes the calls of a rule body on to its surroundings: exceptions to the class frame, lookups
 * to the address book and field access to the queue item.
 */
#include "pallor/1/framecontext.h"

#include "common/addressbook/contacto.h"
#include "pallor/contract/rulemessage.h"

namespace tessel::pallor {

// Only a reference to data is kept, so it must outlive the context; BodyRule makes a new context
// for each call.
FrameContext::FrameContext(DataHandler& data, AddFn add, BookFn book)
    : data_(data), add_(std::move(add)), book_(std::move(book))
{
}

void FrameContext::AddException(qint32 number, const QString& description, qint32 type, const QString& source)
{
    add_(number, description, type, source);
}

qint32 FrameContext::LoadSMSUsers()
{
    // The book is fetched anew at each call and not stored.
    return book_().LoadSMSUsers();
}

bool FrameContext::LookupSMSUser(QString& emailAddress, QString& mobileNumber, QString& userName,
                                 QString& department)
{
    return book_().LookupSMSUser(emailAddress, mobileNumber, userName, department);
}

bool FrameContext::LookupEmailUser(const QString& emailAddress, QString& userName, QString& department)
{
    return book_().LookupEmailUser(emailAddress, userName, department);
}

QString FrameMessage::Text(const QString& name) const
{
    return message_.TextOrEmpty(name);
}

void FrameMessage::SetText(const QString& name, const QString& value)
{
    message_.SetValue(name, value);
}

} // namespace tessel::pallor
