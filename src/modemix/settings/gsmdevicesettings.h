/*
 * Carries one modem's settings between the code that loads or edits them and the code that uses
 * them. Apart from the two converted numbers, a put accepts what it is given, so the checks in
 * commandvalues.h have to be called separately. The text getters return references into the
 * object, which must outlive their use.
 */
#pragma once

#include <QString>
#include <QtGlobal>

namespace tessel::modemix {

// The settings of one modem on one serial port. Plain property pairs, except
// that Concatenate and MaxSegments are numbers kept as text in the interface:
// their put fails with ComError 13 and stores nothing when the text is no
// 16-bit whole number, and their get gives the number's decimal text.
class GSMDeviceSettings {
public:
    qint16 FlushMemory() const { return flushMemory_; }
    void SetFlushMemory(qint16 v) { flushMemory_ = v; }
    const QString& SerialNo() const { return serialNo_; }
    void SetSerialNo(const QString& v) { serialNo_ = v; }
    const QString& Revision() const { return revision_; }
    void SetRevision(const QString& v) { revision_ = v; }
    const QString& Model() const { return model_; }
    void SetModel(const QString& v) { model_ = v; }
    const QString& Manufacturer() const { return manufacturer_; }
    void SetManufacturer(const QString& v) { manufacturer_ = v; }
    // A number rather than a Boolean: a value other than 0 or 1 is kept as it is.
    qint16 Enabled() const { return enabled_; }
    void SetEnabled(qint16 v) { enabled_ = v; }
    // The port is text here, whereas the manager's ComPortFound event reports a port as a 16-bit
    // number.
    const QString& COMPort() const { return comPort_; }
    void SetCOMPort(const QString& v) { comPort_ = v; }
    const QString& DeviceName() const { return deviceName_; }
    void SetDeviceName(const QString& v) { deviceName_ = v; }
    // The three storages are declared here from 3 down to 1, but EmptyStorageBeforeSet takes them
    // from 1 up to 3, so take care when passing them on.
    const QString& Memory3() const { return memory3_; }
    void SetMemory3(const QString& v) { memory3_ = v; }
    const QString& Memory2() const { return memory2_; }
    void SetMemory2(const QString& v) { memory2_ = v; }
    const QString& Memory1() const { return memory1_; }
    void SetMemory1(const QString& v) { memory1_ = v; }
    qint16 BFR() const { return bfr_; }
    void SetBFR(qint16 v) { bfr_ = v; }
    qint16 DS() const { return ds_; }
    void SetDS(qint16 v) { ds_ = v; }
    qint16 BM() const { return bm_; }
    void SetBM(qint16 v) { bm_ = v; }
    qint16 MT() const { return mt_; }
    void SetMT(qint16 v) { mt_ = v; }
    qint16 MI() const { return mi_; }
    void SetMI(qint16 v) { mi_ = v; }
    qint16 LocalNW() const { return localNW_; }
    void SetLocalNW(qint16 v) { localNW_ = v; }
    // Direction is kept as text, while Sends and Listens in direction.h take a number, so it has
    // to be converted before they can be asked.
    const QString& Direction() const { return direction_; }
    void SetDirection(const QString& v) { direction_ = v; }
    // The text is made anew from the stored number, so a new object gives "0" and not empty text.
    // MaxSegments does the same.
    QString Concatenate() const { return QString::number(concatenate_); }
    void SetConcatenate(const QString& v);
    QString MaxSegments() const { return QString::number(maxSegments_); }
    void SetMaxSegments(const QString& v);
    // No check runs on this put: text that IsValidPIN would refuse, such as "12", is stored all
    // the same.
    const QString& PIN() const { return pin_; }
    void SetPIN(const QString& v) { pin_ = v; }
    const QString& SCAddress() const { return scAddress_; }
    void SetSCAddress(const QString& v) { scAddress_ = v; }
    // Stored without a look at its content; InitLineProblem is what tells whether a command line
    // may be sent.
    const QString& UserInit() const { return userInit_; }
    void SetUserInit(const QString& v) { userInit_ = v; }
    qint16 Mode() const { return mode_; }
    void SetMode(qint16 v) { mode_ = v; }
    qint16 Encoding() const { return encoding_; }
    void SetEncoding(qint16 v) { encoding_ = v; }
    // A number for the single device, whereas AutoHandshaking in GlobalDvcSettings is text; the
    // two cannot be assigned to each other without conversion.
    qint16 Handshaking() const { return handshaking_; }
    void SetHandshaking(qint16 v) { handshaking_ = v; }
    qint16 TransmitPacing() const { return transmitPacing_; }
    void SetTransmitPacing(qint16 v) { transmitPacing_ = v; }
    qint16 SendDelay() const { return sendDelay_; }
    void SetSendDelay(qint16 v) { sendDelay_ = v; }
    const QString& StopBits() const { return stopBits_; }
    void SetStopBits(const QString& v) { stopBits_ = v; }
    const QString& DataBits() const { return dataBits_; }
    void SetDataBits(const QString& v) { dataBits_ = v; }
    const QString& Parity() const { return parity_; }
    void SetParity(const QString& v) { parity_ = v; }
    const QString& BaudRate() const { return baudRate_; }
    void SetBaudRate(const QString& v) { baudRate_ = v; }

private:
    // A new numeric setting needs an initialiser as well, or it would start with an indeterminate
    // value.
    qint16 flushMemory_ = 0;
    QString serialNo_;
    QString revision_;
    QString model_;
    QString manufacturer_;
    qint16 enabled_ = 0;
    QString comPort_;
    QString deviceName_;
    QString memory3_;
    QString memory2_;
    QString memory1_;
    qint16 bfr_ = 0;
    qint16 ds_ = 0;
    qint16 bm_ = 0;
    qint16 mt_ = 0;
    qint16 mi_ = 0;
    qint16 localNW_ = 0;
    QString direction_;
    // Kept as numbers although the interface shows text, so invalid text cannot remain in the
    // object.
    qint16 concatenate_ = 0;
    qint16 maxSegments_ = 0;
    QString pin_;
    QString scAddress_;
    QString userInit_;
    qint16 mode_ = 0;
    qint16 encoding_ = 0;
    qint16 handshaking_ = 0;
    qint16 transmitPacing_ = 0;
    qint16 sendDelay_ = 0;
    QString stopBits_;
    QString dataBits_;
    QString parity_;
    QString baudRate_;
};

} // namespace tessel::modemix
