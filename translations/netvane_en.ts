<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>BootPage</name>
    <message>
        <source>启动文件夹</source>
        <translation>Boot folder</translation>
    </message>
    <message>
        <source>不提供TFTP</source>
        <translation>No TFTP</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>浏览启动文件夹</source>
        <translation>Browse for the boot folder</translation>
    </message>
    <message>
        <source>PC BIOS 的启动文件</source>
        <translation>Boot file for PC BIOS</translation>
    </message>
    <message>
        <source>UEFI x86-64 的启动文件</source>
        <translation>Boot file for UEFI x86-64</translation>
    </message>
    <message>
        <source>UEFI ARM 32位的启动文件</source>
        <translation>Boot file for UEFI ARM 32-bit</translation>
    </message>
    <message>
        <source>UEFI ARM 64位的启动文件</source>
        <translation>Boot file for UEFI ARM 64-bit</translation>
    </message>
    <message>
        <source>U-Boot ARM 32位的启动文件</source>
        <translation>Boot file for U-Boot ARM 32-bit</translation>
    </message>
    <message>
        <source>U-Boot ARM 64位的启动文件</source>
        <translation>Boot file for U-Boot ARM 64-bit</translation>
    </message>
    <message>
        <source>iPXE 第二阶段的启动文件</source>
        <translation>Boot file for iPXE&apos;s second stage</translation>
    </message>
    <message>
        <source>回复中的服务器地址</source>
        <translation>Server addresses in the replies</translation>
    </message>
    <message>
        <source>与以往相同：标识和DNS服务器192.168.1.10，路由器192.168.1.1</source>
        <translation>As always: identifier and DNS server 192.168.1.10, router 192.168.1.1</translation>
    </message>
    <message>
        <source>本机：标识为所选地址，不给路由器和DNS服务器</source>
        <translation>This machine: the chosen address as identifier, no router or DNS server</translation>
    </message>
    <message>
        <source>问题</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>已知设备自己的启动文件优先于这些文件。没有启动文件的设备得到的回复与以往相同。启动文件夹由本程序的TFTP服务器只读提供，在监听时开放。</source>
        <translation>A known device&apos;s own boot file comes before these. A device without a boot file gets the same replies as always. The boot folder is served read-only by NetVane&apos;s own TFTP server while it listens.</translation>
    </message>
    <message>
        <source>启动文件夹：</source>
        <translation>Boot folder:</translation>
    </message>
    <message>
        <source>PC BIOS：</source>
        <translation>PC BIOS:</translation>
    </message>
    <message>
        <source>UEFI x86-64：</source>
        <translation>UEFI x86-64:</translation>
    </message>
    <message>
        <source>UEFI ARM 32位：</source>
        <translation>UEFI ARM 32-bit:</translation>
    </message>
    <message>
        <source>UEFI ARM 64位：</source>
        <translation>UEFI ARM 64-bit:</translation>
    </message>
    <message>
        <source>U-Boot ARM 32位：</source>
        <translation>U-Boot ARM 32-bit:</translation>
    </message>
    <message>
        <source>U-Boot ARM 64位：</source>
        <translation>U-Boot ARM 64-bit:</translation>
    </message>
    <message>
        <source>iPXE 第二阶段：</source>
        <translation>iPXE second stage:</translation>
    </message>
    <message>
        <source>服务器地址：</source>
        <translation>Server addresses:</translation>
    </message>
    <message>
        <source>启动文件夹不存在：%1</source>
        <translation>The boot folder does not exist: %1</translation>
    </message>
    <message>
        <source>选择启动文件夹</source>
        <translation>Choose the boot folder</translation>
    </message>
</context>
<context>
    <name>KnownDeviceEditor</name>
    <message>
        <source>编辑已知设备</source>
        <translation>Edit known device</translation>
    </message>
    <message>
        <source>添加已知设备</source>
        <translation>Add known device</translation>
    </message>
    <message>
        <source>硬件地址</source>
        <translation>MAC address</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>问题</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>硬件地址：</source>
        <translation>MAC address:</translation>
    </message>
    <message>
        <source>IP地址：</source>
        <translation>IP address:</translation>
    </message>
    <message>
        <source>子网掩码：</source>
        <translation>Netmask:</translation>
    </message>
    <message>
        <source>名称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>硬件地址 %1 已在列表中</source>
        <translation>MAC address %1 is on the list already</translation>
    </message>
    <message>
        <source>IP地址 %1 已属于 %2</source>
        <translation>IP address %1 is kept for %2</translation>
    </message>
    <message>
        <source>启动文件</source>
        <translation>Boot file</translation>
    </message>
    <message>
        <source>按网络启动设置</source>
        <translation>As the network boot settings say</translation>
    </message>
    <message>
        <source>启动文件：</source>
        <translation>Boot file:</translation>
    </message>
</context>
<context>
    <name>KnownDevicesDialog</name>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>硬件地址</source>
        <translation>MAC address</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>事件</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>详情</source>
        <translation>Detail</translation>
    </message>
    <message>
        <source>IP地址</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>子网掩码</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>已知设备</source>
        <translation>Known devices</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>添加…</source>
        <translation>Add…</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>编辑…</source>
        <translation>Edit…</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>导入CSV…</source>
        <translation>Import CSV…</translation>
    </message>
    <message>
        <source>导入CSV</source>
        <translation>Import CSV</translation>
    </message>
    <message>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>向已知设备立即提供其地址</source>
        <translation>Offer known devices their address at once</translation>
    </message>
    <message>
        <source>记住已确认的设备</source>
        <translation>Remember acknowledged devices</translation>
    </message>
    <message>
        <source>只应答已知设备</source>
        <translation>Answer only known devices</translation>
    </message>
    <message>
        <source>未应答的数据报</source>
        <translation>Datagrams not answered</translation>
    </message>
    <message>
        <source>导出记录CSV</source>
        <translation>Export the record as CSV</translation>
    </message>
    <message>
        <source>导入已知设备</source>
        <translation>Import known devices</translation>
    </message>
    <message>
        <source>导出已知设备</source>
        <translation>Export known devices</translation>
    </message>
    <message>
        <source>导出记录</source>
        <translation>Export the record</translation>
    </message>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>未导入 %1，已知设备没有改变：</source>
        <translation>%1 not imported, the known devices are unchanged:</translation>
    </message>
    <message numerus="yes">
        <source>已从 %1 导入 %n 台设备</source>
        <translation>
            <numerusform>Imported %n device from %1</numerusform>
            <numerusform>Imported %n devices from %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已导出 %n 台设备到 %1</source>
        <translation>
            <numerusform>Exported %n device to %1</numerusform>
            <numerusform>Exported %n devices to %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已导出 %n 条记录到 %1</source>
        <translation>
            <numerusform>Exported %n event to %1</numerusform>
            <numerusform>Exported %n events to %1</numerusform>
        </translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>未应答不在列表中的设备发来的 %n 个数据报</source>
        <translation>
            <numerusform>%n datagram from devices not on the list not answered</numerusform>
            <numerusform>%n datagrams from devices not on the list not answered</numerusform>
        </translation>
    </message>
    <message>
        <source>已发现</source>
        <translation>Seen</translation>
    </message>
    <message>
        <source>已提供</source>
        <translation>Offered</translation>
    </message>
    <message>
        <source>已确认</source>
        <translation>Acknowledged</translation>
    </message>
    <message>
        <source>正在使用</source>
        <translation>In use</translation>
    </message>
    <message>
        <source>设备拒绝</source>
        <extracomment>The device declined the address it was given.</extracomment>
        <translation>Declined</translation>
    </message>
    <message>
        <source>已释放</source>
        <translation>Released</translation>
    </message>
    <message>
        <source>未能提供</source>
        <extracomment>The row&apos;s address was not sent, or the device&apos;s request was refused.</extracomment>
        <translation>Refused</translation>
    </message>
    <message>
        <source>另一服务器</source>
        <translation>Another server</translation>
    </message>
    <message>
        <source>设备表已满</source>
        <translation>Table full</translation>
    </message>
    <message>
        <source>不在列表中</source>
        <translation>Not known</translation>
    </message>
    <message>
        <source>十行都已占用，未应答</source>
        <translation>All ten rows taken, not answered</translation>
    </message>
    <message>
        <source>只应答已知设备，未应答</source>
        <translation>Only known devices answered, not answered</translation>
    </message>
    <message>
        <source>启动文件</source>
        <translation>Boot file</translation>
    </message>
    <message>
        <source>网络启动</source>
        <translation>Network boot</translation>
    </message>
    <message>
        <source>开始传输</source>
        <translation>Transfer started</translation>
    </message>
    <message>
        <source>传输完成</source>
        <translation>Transfer done</translation>
    </message>
    <message>
        <source>传输失败</source>
        <translation>Transfer failed</translation>
    </message>
</context>
<context>
    <name>dhcp</name>
    <message>
        <source>主机名：%1</source>
        <translation>Host name: %1</translation>
    </message>
    <message>
        <source>厂商类别：%1</source>
        <translation>Vendor class: %1</translation>
    </message>
</context>
<context>
    <name>netVane</name>
    <message>
        <source>BOOTP没有确认：设备在网络上使用此地址后，此行变为绿色。</source>
        <translation>Not acknowledged (BOOTP): the row turns green once the device uses this address on the network.</translation>
    </message>
    <message>
        <source>BOOTP没有确认：10秒内未见设备使用此地址。设备再次请求时会再次得到此地址。</source>
        <translation>Not acknowledged (BOOTP): the device was not seen using this address within 10 seconds. It gets this address again when it asks again.</translation>
    </message>
    <message>
        <source>还未发现有效设备</source>
        <translation>No device yet</translation>
    </message>
    <message>
        <source>请输入正确netmask</source>
        <translation>Enter a valid netmask</translation>
    </message>
    <message>
        <source>请输入正确IP</source>
        <translation>Enter a valid IP</translation>
    </message>
    <message>
        <source>地址已被本机占用</source>
        <translation>Used by this PC</translation>
    </message>
    <message>
        <source>%1 是本机 %2 上的地址</source>
        <translation>%1 is an address of this computer on %2</translation>
    </message>
    <message>
        <source>未能检测此地址：%1</source>
        <translation>Could not check this address: %1</translation>
    </message>
    <message>
        <source>检测地址...</source>
        <translation>Checking…</translation>
    </message>
    <message>
        <source>正在查看网络上是否已有设备使用 %1</source>
        <translation>Checking whether a device on the network already uses %1</translation>
    </message>
    <message>
        <source>地址已被占用</source>
        <translation>Address in use</translation>
    </message>
    <message>
        <source>%1 已被网络上的 %2 使用</source>
        <translation>%1 is in use by %2 on the network</translation>
    </message>
    <message>
        <source>网卡不可用</source>
        <translation>Adapter unavailable</translation>
    </message>
    <message>
        <source>网卡恢复后请再设置此行</source>
        <translation>Set this row again once the adapter is back</translation>
    </message>
    <message>
        <source>Set IP:</source>
        <translation>Set IP:</translation>
    </message>
    <message>
        <source>设备 %1 已在网络上使用 %2</source>
        <translation>Device %1 is using %2 on the network</translation>
    </message>
    <message>
        <source>监听设备...</source>
        <translation>Listening…</translation>
    </message>
    <message>
        <source>IP地址 %1</source>
        <translation>IP address %1</translation>
    </message>
    <message>
        <source>子网掩码 %1</source>
        <translation>Netmask %1</translation>
    </message>
    <message>
        <source>设备选择了另一DHCP服务器 %1 提供的地址 %2，本工具不应答这次请求。</source>
        <translation>The device chose the address %2 offered by the other DHCP server %1; NetVane does not answer this request.</translation>
    </message>
    <message>
        <source>地址冲突</source>
        <translation>Address conflict</translation>
    </message>
    <message>
        <source>设备 %1 发现 %2 已被网络上的其他设备使用，拒绝了它。请输入另一个地址。</source>
        <translation>Device %1 found %2 in use by another device on the network and declined it. Enter another address.</translation>
    </message>
    <message>
        <source>设备已释放地址</source>
        <translation>Released by device</translation>
    </message>
    <message>
        <source>设备交还了 %1；它再次请求时仍会得到此地址。</source>
        <translation>The device gave back %1; it gets the same address when it asks again.</translation>
    </message>
    <message>
        <source>另一DHCP服务器：%1</source>
        <translation>Other DHCP server: %1</translation>
    </message>
    <message>
        <source>另一DHCP服务器：%1 等%2个</source>
        <translation>%2 other DHCP servers: %1, …</translation>
    </message>
    <message>
        <source>（服务器标识 %1）</source>
        <extracomment>After a server&apos;s address in the tool tip: the identifier it named.</extracomment>
        <translation> (server identifier %1)</translation>
    </message>
    <message>
        <source>：%1 给 %2</source>
        <extracomment>After a server&apos;s address: the kind of its reply, to a hardware address.</extracomment>
        <translation>: %1 to %2</translation>
    </message>
    <message>
        <source>，地址 %1</source>
        <extracomment>At the end of that line: the address the reply gave.</extracomment>
        <translation>, address %1</translation>
    </message>
    <message>
        <source>设备可能接受它的地址而不是这里设置的地址。请关闭它的DHCP服务，或把它移出这个网络。</source>
        <translation>Devices may take its address instead of the one set here. Turn off its DHCP service, or take it off this network.</translation>
    </message>
    <message>
        <source>另一服务器拒绝</source>
        <translation>Other server refused</translation>
    </message>
    <message>
        <source>另一DHCP服务器 %1 拒绝了设备 %2 的请求（DHCPNAK），设备会重新请求地址。</source>
        <translation>The other DHCP server %1 refused the request of device %2 (DHCPNAK); the device will ask for an address again.</translation>
    </message>
    <message>
        <source>另一DHCP服务器 %1 向设备 %2 提供了地址 %3。</source>
        <translation>The other DHCP server %1 offered device %2 the address %3.</translation>
    </message>
    <message>
        <source>设备 %1 从另一DHCP服务器 %2 得到了地址 %3。</source>
        <translation>Device %1 got the address %3 from the other DHCP server %2.</translation>
    </message>
    <message>
        <source>另一服务器</source>
        <translation>Other server</translation>
    </message>
    <message>
        <source>他处：%1</source>
        <translation>Other:%1</translation>
    </message>
    <message>
        <source>%1请关闭那台服务器的DHCP服务，或把它移出这个网络，再让设备重新请求。</source>
        <extracomment>%1 is a sentence of what the other server did; this one follows it.</extracomment>
        <translation>%1 Turn off that server&apos;s DHCP service, or take it off this network, then let the device ask again.</translation>
    </message>
    <message>
        <source>回复未能发出</source>
        <translation>Reply not sent</translation>
    </message>
    <message>
        <source>检测可用端口</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>连接端口</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>设置IP地址</source>
        <translation>Set address</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>网卡已断开</source>
        <translation>adapter gone</translation>
    </message>
    <message>
        <source>网卡已无此地址</source>
        <translation>address gone</translation>
    </message>
    <message>
        <source>端口已被占用</source>
        <translation>in use</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>no permission</translation>
    </message>
    <message>
        <source>系统错误</source>
        <translation>system error</translation>
    </message>
    <message>
        <source>网卡已断开：%1</source>
        <translation>Adapter gone: %1</translation>
    </message>
    <message>
        <source>网卡已无此地址：%1</source>
        <translation>Address gone: %1</translation>
    </message>
    <message>
        <source>网卡已停用：%1</source>
        <translation>Adapter disabled: %1</translation>
    </message>
    <message>
        <source>网卡未连接：%1</source>
        <translation>No link: %1</translation>
    </message>
    <message>
        <source>无法打开端口67：%1</source>
        <translation>Cannot open port 67: %1</translation>
    </message>
    <message>
        <source>检测有效端口...</source>
        <translation>Scanning…</translation>
    </message>
    <message>
        <source>检测有效端口数量：%1</source>
        <translation>Addresses found: %1</translation>
    </message>
    <message>
        <source>断开端口</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>请先检测可用端口</source>
        <translation>Scan first</translation>
    </message>
    <message>
        <source>连接本机IP地址：%1</source>
        <translation>Local address: %1</translation>
    </message>
    <message>
        <source>网卡恢复后自动继续监听</source>
        <translation>Listening resumes when the adapter is back</translation>
    </message>
    <message>
        <source>每秒自动重试</source>
        <translation>Retrying every second</translation>
    </message>
    <message>
        <source>连接设备</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>已拒绝另一地址</source>
        <translation>Other address refused</translation>
    </message>
    <message>
        <source>设备 %1 请求的是 %2，不是此行的地址，本工具已拒绝（DHCPNAK）。设备重新请求时会得到此行的地址。</source>
        <translation>Device %1 asked for %2, not this row&apos;s address; NetVane refused (DHCPNAK). It is offered this row&apos;s address when it asks again.</translation>
    </message>
    <message>
        <source>设备 %1 以本工具的服务器标识 %2 请求地址 %3，而本工具并未提供此地址：可能有另一DHCP服务器在以本工具的名义应答。本工具已拒绝这次请求（DHCPNAK）。</source>
        <translation>Device %1 asked for the address %3 under NetVane&apos;s server identifier %2, though NetVane did not offer it: another DHCP server may be answering in NetVane&apos;s name. NetVane refused the request (DHCPNAK).</translation>
    </message>
    <message>
        <source>只有 %1 组的成员可以打开端口。请管理员把您加入该组（sudo adduser %2 %1），然后重新登录。</source>
        <translation>Only members of the group %1 may open the port. Ask the administrator to add you to it (sudo adduser %2 %1), then log in again.</translation>
    </message>
    <message>
        <source>不是UTF-8文本</source>
        <translation>Not UTF-8 text</translation>
    </message>
    <message>
        <source>引号没有结束</source>
        <translation>A quote that does not end</translation>
    </message>
    <message>
        <source>第一行没有mac列</source>
        <translation>The first line has no mac column</translation>
    </message>
    <message>
        <source>第一行没有ip列</source>
        <translation>The first line has no ip column</translation>
    </message>
    <message>
        <source>硬件地址无效：%1</source>
        <translation>Not a hardware address: %1</translation>
    </message>
    <message>
        <source>IP地址无效：%1</source>
        <translation>Not an IP address: %1</translation>
    </message>
    <message>
        <source>子网掩码无效：%1</source>
        <translation>Not a netmask: %1</translation>
    </message>
    <message>
        <source>硬件地址 %1 已在第 %2 行</source>
        <translation>Hardware address %1 is on line %2 already</translation>
    </message>
    <message>
        <source>IP地址 %1 已在第 %2 行</source>
        <translation>IP address %1 is on line %2 already</translation>
    </message>
    <message>
        <source>设备表已满：忘记一台设备即可腾出位置</source>
        <translation>Table full: forget a device to make room</translation>
    </message>
    <message>
        <source>表中已有%1台设备，又有设备请求地址。在某一行上打开右键菜单，选择“忘记此设备”，下一台请求的设备就会出现在表中。</source>
        <translation>The table holds %1 devices and another device asked for an address. Open the menu on a row and choose “Forget this device”: the next device that asks appears in the table.</translation>
    </message>
    <message>
        <source>原已知设备文件无法读取，已保留为 %1</source>
        <translation>The old known devices file could not be read; it is kept as %1</translation>
    </message>
    <message>
        <source>记住此设备</source>
        <translation>Remember this device</translation>
    </message>
    <message>
        <source>忘记此设备</source>
        <translation>Forget this device</translation>
    </message>
    <message>
        <source>再次提供</source>
        <translation>Offer again</translation>
    </message>
    <message>
        <source>已知设备…</source>
        <translation>Known devices…</translation>
    </message>
    <message>
        <source>无法记住此设备：请先输入正确的IP地址和子网掩码</source>
        <translation>Cannot remember this device: type a valid IP address and netmask first</translation>
    </message>
    <message>
        <source>无法记住此设备：%1 已分配给已知设备 %2</source>
        <translation>Cannot remember this device: %1 is kept for the known device %2</translation>
    </message>
    <message>
        <source>地址已分配给其他设备</source>
        <translation>Held by another device</translation>
    </message>
    <message>
        <source>%1 已分配给设备 %2：两台设备不能使用同一地址。请输入另一个地址。</source>
        <translation>%1 is given to the device %2: two devices cannot use one address. Type another address.</translation>
    </message>
    <message>
        <source>已知设备：%1</source>
        <translation>Known device: %1</translation>
    </message>
    <message>
        <source>第 %1 行：%2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>……还有 %n 行有误</source>
        <translation>
            <numerusform>…and %n more bad line</numerusform>
            <numerusform>…and %n more bad lines</numerusform>
        </translation>
    </message>
    <message>
        <source>设置 %1 的值不是true或false</source>
        <translation>The setting %1 is neither true nor false</translation>
    </message>
    <message>
        <source>无法读取已知设备列表：%1</source>
        <translation>Cannot read the known devices list: %1</translation>
    </message>
    <message numerus="yes">
        <source>已知设备列表 %1 中有 %n 行无法读取</source>
        <translation>
            <numerusform>%n line of the known devices list %1 cannot be read</numerusform>
            <numerusform>%n lines of the known devices list %1 cannot be read</numerusform>
        </translation>
    </message>
    <message>
        <source>无法保存已知设备列表：无法把读不出的旧列表改名为 %1</source>
        <translation>Cannot save the known devices list: cannot rename the unreadable old list to %1</translation>
    </message>
    <message>
        <source>无法保存已知设备列表：%1</source>
        <translation>Cannot save the known devices list: %1</translation>
    </message>
    <message>
        <source>无法读取设置：%1</source>
        <translation>Cannot read the settings: %1</translation>
    </message>
    <message>
        <source>无法保存设置：无法读取的 %1 保持原样</source>
        <translation>Cannot save the settings: %1, which cannot be read, is left as it is</translation>
    </message>
    <message>
        <source>无法保存设置：%1</source>
        <translation>Cannot save the settings: %1</translation>
    </message>
    <message>
        <source>原已知设备文件已保留为 %1</source>
        <translation>The old known devices file is kept as %1</translation>
    </message>
    <message>
        <source>已知设备文件在本程序运行时被改动过，已保留为 %1</source>
        <translation>The known devices file was changed while NetVane ran; it is kept as %1</translation>
    </message>
    <message>
        <source>没有此文件</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>不在文件夹中</source>
        <translation>not in the folder</translation>
    </message>
    <message>
        <source>不接受写入</source>
        <translation>write refused</translation>
    </message>
    <message>
        <source>设备报错：%1</source>
        <extracomment>%1 is the device&apos;s own error message, as it sent it.</extracomment>
        <translation>device: %1</translation>
    </message>
    <message>
        <source>设备不再应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>无法读取文件</source>
        <translation>read error</translation>
    </message>
    <message>
        <source>已中止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>TFTP：%1 %2</source>
        <translation>TFTP: %1 %2</translation>
    </message>
    <message>
        <source>%1 正在获取 %2：已传 %3</source>
        <translation>%1 is fetching %2: %3 sent</translation>
    </message>
    <message>
        <source>%1 %2 %3秒</source>
        <translation>%1 %2, %3 s</translation>
    </message>
    <message>
        <source>%1 已获取 %2（%3 字节，%4 秒）</source>
        <translation>%1 fetched %2 (%3 bytes, %4 s)</translation>
    </message>
    <message>
        <source>TFTP失败：%1</source>
        <translation>TFTP: %1</translation>
    </message>
    <message>
        <source>%1 获取 %2 失败：%3</source>
        <translation>%1 could not fetch %2: %3</translation>
    </message>
    <message>
        <source>启动文件名最长255字节</source>
        <translation>A boot file&apos;s name is at most 255 bytes</translation>
    </message>
    <message>
        <source>启动文件名不能含有控制字符</source>
        <translation>A boot file&apos;s name cannot hold control characters</translation>
    </message>
    <message>
        <source>设置 %1 的值不是fixed或thisMachine</source>
        <translation>The setting %1 is neither fixed nor thisMachine</translation>
    </message>
    <message>
        <source>设置 %1：%2</source>
        <translation>The setting %1: %2</translation>
    </message>
    <message>
        <source>无法打开端口69：%1</source>
        <translation>Cannot open port 69: %1</translation>
    </message>
    <message>
        <source>无法读取启动文件夹</source>
        <translation>Cannot read the boot folder</translation>
    </message>
    <message>
        <source>服务器正忙</source>
        <translation>server busy</translation>
    </message>
</context>
<context>
    <name>netVaneClass</name>
    <message>
        <source>MacAddress</source>
        <translation>MAC address</translation>
    </message>
    <message>
        <source>IP Address</source>
        <translation>IP address</translation>
    </message>
    <message>
        <source>NetMask</source>
        <translation>Netmask</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
</context>
</TS>
