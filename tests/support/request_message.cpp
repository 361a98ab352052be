// A request as a test hands it to the stack.
#include "support/request_message.h"

#include <algorithm>

IPMIMsg RequestMessage(uint8_t netFn, uint8_t cmd, std::initializer_list<uint8_t> data) {
  IPMIMsg msg{};
  msg.RsA = 0x20;
  msg.NetFnLUN = static_cast<uint8_t>(netFn << 2);
  msg.RqA = 0x81;
  msg.RqSeqLUN = 0x04;
  msg.CmdId = cmd;
  msg.CmdDataLen = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), msg.CmdData);
  return msg;
}

IPMIMsg RequestFrom(uint8_t handle, uint8_t privilege, uint8_t netFn, uint8_t cmd,
                    std::initializer_list<uint8_t> data) {
  IPMIMsg msg = RequestMessage(netFn, cmd, data);
  msg.SrcChn = handle;
  msg.Priv = privilege;
  return msg;
}
