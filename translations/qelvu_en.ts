<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>PlayerPage</name>
    <message>
        <source>不支持的地址</source>
        <translation>Unsupported address</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>Connection refused</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>Connection timed out</translation>
    </message>
    <message>
        <source>找不到服务器</source>
        <translation>Server not found</translation>
    </message>
    <message>
        <source>重定向次数过多</source>
        <translation>Too many redirects</translation>
    </message>
    <message>
        <source>网络错误</source>
        <translation>Network error</translation>
    </message>
    <message>
        <source>请求无效</source>
        <translation>Bad request</translation>
    </message>
    <message>
        <source>需要登录</source>
        <translation>Login required</translation>
    </message>
    <message>
        <source>禁止访问</source>
        <translation>Forbidden</translation>
    </message>
    <message>
        <source>未找到</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source>已删除</source>
        <translation>Gone</translation>
    </message>
    <message>
        <source>请求过多</source>
        <translation>Too many requests</translation>
    </message>
    <message>
        <source>服务器内部错误</source>
        <translation>Internal server error</translation>
    </message>
    <message>
        <source>网关错误</source>
        <translation>Bad gateway</translation>
    </message>
    <message>
        <source>服务不可用</source>
        <translation>Service unavailable</translation>
    </message>
    <message>
        <source>网关超时</source>
        <translation>Gateway timeout</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>服务器返回 %1</source>
        <translation>Server answered %1</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>不是可播放的媒体（%1）</source>
        <translation>Not playable media (%1)</translation>
    </message>
    <message>
        <source>类型不明</source>
        <translation>unknown type</translation>
    </message>
    <message>
        <source>无法播放：%1</source>
        <translation>Cannot play: %1</translation>
    </message>
    <message>
        <source>直播已结束</source>
        <translation>The live stream has ended</translation>
    </message>
    <message>
        <source>无法解码</source>
        <translation>Cannot decode</translation>
    </message>
    <message>
        <source>不是 HLS 播放列表</source>
        <translation>Not an HLS playlist</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>不支持的格式</source>
        <translation>Unsupported format</translation>
    </message>
    <message>
        <source>没有 Media Source Extensions</source>
        <translation>No Media Source Extensions</translation>
    </message>
    <message>
        <source>媒体下载中断</source>
        <translation>Media download interrupted</translation>
    </message>
    <message>
        <source>数据损坏</source>
        <translation>Corrupt data</translation>
    </message>
    <message>
        <source>信号中断</source>
        <translation>Signal lost</translation>
    </message>
    <message>
        <source>空的响应</source>
        <translation>Empty response</translation>
    </message>
    <message>
        <source>频道没有地址</source>
        <translation>The channel has no address</translation>
    </message>
    <message>
        <source>数据流在播放前结束</source>
        <translation>The stream ended before it played</translation>
    </message>
    <message>
        <source>没有本机中转</source>
        <translation>No local relay</translation>
    </message>
    <message>
        <source>正在播放（仅音频）</source>
        <translation>Playing (audio only)</translation>
    </message>
    <message>
        <source>用外部播放器打开</source>
        <translation>Open in External Player</translation>
    </message>
    <message>
        <source>此频道为 H.265/HEVC 视频，内置播放器无法解码</source>
        <translation>This channel is H.265/HEVC video, which the built-in player cannot decode</translation>
    </message>
    <message>
        <source>%1 地址无法在内置播放器中播放</source>
        <translation>%1 addresses cannot play in the built-in player</translation>
    </message>
    <message>
        <source>电台连接已断开</source>
        <translation>The station connection was lost</translation>
    </message>
    <message>
        <source>回看不可用：%1</source>
        <translation>Catch-up unavailable: %1</translation>
    </message>
    <message>
        <source>返回直播</source>
        <translation>Back to Live</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>播放结束</source>
        <translation>Playback finished</translation>
    </message>
    <message>
        <source>重新播放</source>
        <translation>Play Again</translation>
    </message>
    <message>
        <source>下一个节目：%1</source>
        <translation>Next: %1</translation>
    </message>
    <message>
        <source>音轨 %1</source>
        <translation>Track %1</translation>
    </message>
    <message>
        <source>声音与字幕</source>
        <translation>Sound &amp; Subtitles</translation>
    </message>
    <message>
        <source>声音</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Subtitles</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>回到直播</source>
        <translation>Go Live</translation>
    </message>
    <message>
        <source>时移 %1</source>
        <translation>Time-shift %1</translation>
    </message>
    <message>
        <source>zh-CN</source>
        <translation>en</translation>
    </message>
</context>
<context>
    <name>Playlist</name>
    <message>
        <source>未分类</source>
        <translation>Uncategorised</translation>
    </message>
</context>
<context>
    <name>Qelvu</name>
    <message>
        <source>已提醒</source>
        <translation>Reminder set</translation>
    </message>
    <message>
        <source>提醒我</source>
        <translation>Remind Me</translation>
    </message>
    <message>
        <source>提醒列表…</source>
        <translation>Reminders…</translation>
    </message>
    <message>
        <source>节目单频道 - %1</source>
        <translation>Guide Channel - %1</translation>
    </message>
    <message>
        <source>搜索节目单频道</source>
        <translation>Search guide channels</translation>
    </message>
    <message>
        <source>（自动匹配）</source>
        <translation>(Match automatically)</translation>
    </message>
    <message>
        <source>（无节目单）</source>
        <translation>(No guide)</translation>
    </message>
    <message>
        <source>  （自动）</source>
        <translation>  (automatic)</translation>
    </message>
    <message>
        <source>节目单网址须以 http:// 或 https:// 开头：</source>
        <translation>A guide URL must start with http:// or https://: </translation>
    </message>
    <message>
        <source>节目单频道…</source>
        <translation>Guide Channel…</translation>
    </message>
    <message>
        <source>添加节目单文件</source>
        <translation>Add Guide File</translation>
    </message>
    <message>
        <source>节目单 (*.xml *.gz *.xz *.XML);;所有文件 (*)</source>
        <translation>Guides (*.xml *.gz *.xz *.XML);;All files (*)</translation>
    </message>
    <message>
        <source>添加节目单网址</source>
        <translation>Add Guide URL</translation>
    </message>
    <message>
        <source>XMLTV 节目单的网址：</source>
        <translation>URL of the XMLTV guide:</translation>
    </message>
    <message>
        <source>检测频道</source>
        <translation>Check Channels</translation>
    </message>
    <message>
        <source>添加节目单…</source>
        <translation>Add Guide…</translation>
    </message>
    <message>
        <source>节目单文件…</source>
        <translation>Guide File…</translation>
    </message>
    <message>
        <source>节目单网址…</source>
        <translation>Guide URL…</translation>
    </message>
    <message>
        <source>停止检测</source>
        <translation>Stop Check</translation>
    </message>
    <message>
        <source>回看</source>
        <translation>Catch-up</translation>
    </message>
    <message>
        <source>从头播放</source>
        <translation>Play from Start</translation>
    </message>
    <message>
        <source>回看：%1 %2</source>
        <translation>Catch-up: %1 %2</translation>
    </message>
    <message>
        <source>（这一天没有节目单）</source>
        <translation>(No programme guide for this day)</translation>
    </message>
    <message>
        <source>添加服务商账号…</source>
        <translation>Add Provider Account…</translation>
    </message>
    <message>
        <source>每天提醒</source>
        <translation>Remind Me Every Day</translation>
    </message>
    <message>
        <source>也搜索节目简介</source>
        <translation>Search Descriptions Too</translation>
    </message>
    <message>
        <source>预约录制</source>
        <translation>Schedule Recording</translation>
    </message>
    <message>
        <source>录制列表…</source>
        <translation>Recordings…</translation>
    </message>
</context>
<context>
    <name>StartPage</name>
    <message>
        <source>没有可以播放的频道</source>
        <translation>No channels to play</translation>
    </message>
    <message>
        <source>频道列表是空的：还没有可以读取的频道来源。</source>
        <translation>The channel list is empty: there is no channel source to read yet.</translation>
    </message>
    <message>
        <source>无法读取%1：%2</source>
        <translation>Could not read %1: %2</translation>
    </message>
    <message>
        <source>可以改为添加 M3U/M3U8 播放列表：</source>
        <translation>You can add an M3U/M3U8 playlist instead:</translation>
    </message>
    <message>
        <source>在右边的频道列表上单击右键，选择“添加播放列表文件…”或“添加播放列表网址…”；</source>
        <translation>right-click the channel list on the right and choose “Add Playlist File…” or “Add Playlist URL…”;</translation>
    </message>
    <message>
        <source>或者在终端里运行 &lt;code&gt;qelvu FILE_OR_URL&lt;/code&gt;。</source>
        <translation>or run &lt;code&gt;qelvu FILE_OR_URL&lt;/code&gt; in a terminal.</translation>
    </message>
    <message>
        <source>按 F5 可以重新读取频道列表。</source>
        <translation>Press F5 to read the channel list again.</translation>
    </message>
    <message numerus="yes">
        <source>现在有 %n 个频道</source>
        <translation>
            <numerusform>There is now %n channel</numerusform>
            <numerusform>There are now %n channels</numerusform>
        </translation>
    </message>
    <message>
        <source>在右边的频道列表中双击一个频道就可以播放。</source>
        <translation>Double-click a channel in the list on the right to play it.</translation>
    </message>
</context>
<context>
    <name>TAccountDialog</name>
    <message>
        <source>修改服务商账号</source>
        <translation>Change Provider Account</translation>
    </message>
    <message>
        <source>添加服务商账号</source>
        <translation>Add Provider Account</translation>
    </message>
    <message>
        <source>可直接粘贴服务商给的 get.php 或 player_api.php 完整地址。</source>
        <translation>You can paste the whole get.php or player_api.php address your provider gave you.</translation>
    </message>
    <message>
        <source>有的服务商只接受常见播放器的 User-Agent。</source>
        <translation>Some providers accept only the User-Agent of a common media player.</translation>
    </message>
    <message>
        <source>服务器地址：</source>
        <translation>Server address:</translation>
    </message>
    <message>
        <source>用户名：</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>User-Agent：</source>
        <translation>User-Agent:</translation>
    </message>
</context>
<context>
    <name>TBrowserControl</name>
    <message>
        <source>无法安全地连接到此网站</source>
        <translation>Cannot connect to this site securely</translation>
    </message>
    <message>
        <source>%1 的证书未被接受，为了保护您的信息，页面没有打开。</source>
        <translation>The certificate of %1 was not accepted; to protect your information, the page was not opened.</translation>
    </message>
    <message>
        <source>原因：%1</source>
        <translation>Reason: %1</translation>
    </message>
    <message>
        <source>可能是网站配置有误，或有人试图冒充该网站。</source>
        <translation>The site may be misconfigured, or someone may be impersonating it.</translation>
    </message>
    <message>
        <source>页面已崩溃</source>
        <translation>The page crashed</translation>
    </message>
    <message>
        <source>显示此页面的进程意外退出。</source>
        <translation>The process showing this page quit unexpectedly.</translation>
    </message>
    <message>
        <source>重新载入</source>
        <translation>Reload</translation>
    </message>
</context>
<context>
    <name>TBrowserHost</name>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log In</translation>
    </message>
    <message>
        <source>%1 要求输入用户名和密码</source>
        <translation>%1 asks for a user name and password</translation>
    </message>
    <message>
        <source>用户名：</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
</context>
<context>
    <name>TChannelCheck</name>
    <message>
        <source>检测中 %1/%2</source>
        <translation>Checking %1/%2</translation>
    </message>
    <message>
        <source>检测已停止 %1/%2</source>
        <translation>Check stopped at %1/%2</translation>
    </message>
    <message>
        <source>检测完成：%1，%2</source>
        <translation>Check finished: %1, %2</translation>
    </message>
    <message numerus="yes">
        <source>%n 条可用</source>
        <translation>
            <numerusform>%n line works</numerusform>
            <numerusform>%n lines work</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 条失效</source>
        <translation>
            <numerusform>%n line failed</numerusform>
            <numerusform>%n lines failed</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TDesktopMedia</name>
    <message>
        <source>正在播放</source>
        <translation>Playing</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
</context>
<context>
    <name>TDesktopSecrets</name>
    <message>
        <source>Qelvu 服务商账号 %1</source>
        <translation>Qelvu provider account %1</translation>
    </message>
</context>
<context>
    <name>TFailureText</name>
    <message>
        <source>服务器拒绝连接</source>
        <translation>The server refused the connection</translation>
    </message>
    <message>
        <source>找不到服务器</source>
        <translation>Server not found</translation>
    </message>
    <message>
        <source>连接被服务器断开</source>
        <translation>The server broke the connection</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>Connection timed out</translation>
    </message>
    <message>
        <source>服务器没有应答就断开了连接</source>
        <translation>The server closed the connection without an answer</translation>
    </message>
    <message>
        <source>是网页，不是视频流</source>
        <translation>A web page, not a stream</translation>
    </message>
    <message>
        <source>空的应答</source>
        <translation>Empty answer</translation>
    </message>
    <message>
        <source>空的播放列表</source>
        <translation>Empty playlist</translation>
    </message>
    <message>
        <source>不是播放列表</source>
        <translation>Not a playlist</translation>
    </message>
    <message>
        <source>播放列表中没有分片</source>
        <translation>Playlist without segments</translation>
    </message>
    <message>
        <source>播放列表嵌套过深</source>
        <translation>Playlists nested too deep</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Canceled</translation>
    </message>
    <message>
        <source>不是有效的地址</source>
        <translation>Not a valid address</translation>
    </message>
    <message>
        <source>服务器返回 %1</source>
        <translation>Server answered %1</translation>
    </message>
    <message>
        <source>无法到达服务器</source>
        <translation>Server unreachable</translation>
    </message>
    <message>
        <source>网络错误：%1</source>
        <translation>Network error: %1</translation>
    </message>
    <message>
        <source>服务器没有及时应答</source>
        <translation>The server did not answer in time</translation>
    </message>
    <message>
        <source>无法载入安全连接所需的 OpenSSL</source>
        <translation>Cannot load OpenSSL for secure connections</translation>
    </message>
    <message>
        <source>安全连接失败</source>
        <translation>Secure connection failed</translation>
    </message>
    <message>
        <source>代理服务器连接失败</source>
        <translation>Proxy server failed</translation>
    </message>
    <message>
        <source>服务器的应答无效</source>
        <translation>Invalid answer from the server</translation>
    </message>
    <message>
        <source>分片：%1</source>
        <translation>Segment: %1</translation>
    </message>
    <message>
        <source>子播放列表：%1</source>
        <translation>Variant playlist: %1</translation>
    </message>
    <message>
        <source>原因不明</source>
        <translation>Unknown reason</translation>
    </message>
    <message>
        <source>%1 毫秒内没有连上服务器</source>
        <translation>No connection within %1 ms</translation>
    </message>
    <message>
        <source>服务器 %1 毫秒内没有应答</source>
        <translation>No answer within %1 ms</translation>
    </message>
    <message>
        <source>不是视频流（%1）</source>
        <translation>Not a stream (%1)</translation>
    </message>
    <message>
        <source>不是媒体（%1）</source>
        <translation>Not media (%1)</translation>
    </message>
    <message>
        <source>不支持的地址（%1）</source>
        <translation>Unsupported address (%1)</translation>
    </message>
    <message>
        <source>%1 地址无法在内置播放器中播放，可用外部播放器打开</source>
        <translation>The built-in player cannot play %1 addresses; open it in an external player</translation>
    </message>
    <message>
        <source>服务商拒绝了账号或密码</source>
        <translation>The provider refused the user name or password</translation>
    </message>
    <message>
        <source>服务商账号已过期</source>
        <translation>The provider account has expired</translation>
    </message>
    <message>
        <source>服务商账号已被封禁</source>
        <translation>The provider account is banned</translation>
    </message>
    <message>
        <source>服务商账号已被停用</source>
        <translation>The provider account is disabled</translation>
    </message>
    <message>
        <source>服务商账号不可用（%1）</source>
        <translation>The provider account cannot be used (%1)</translation>
    </message>
    <message>
        <source>%1，有效期至 %2</source>
        <translation>%1, valid until %2</translation>
    </message>
    <message>
        <source>服务商的回答是网页，不是账号接口的回答</source>
        <translation>The provider answered with a web page, not the account interface&apos;s answer</translation>
    </message>
    <message>
        <source>服务商的回答不是账号接口的回答</source>
        <translation>The provider&apos;s answer is not the account interface&apos;s answer</translation>
    </message>
    <message>
        <source>服务商拦截了本程序的请求（服务器返回 %1），可为账号换一个 User-Agent</source>
        <translation>The provider turned the program&apos;s requests away (server returned %1); try another User-Agent for the account</translation>
    </message>
    <message>
        <source>有效期至 %1</source>
        <translation>Valid until %1</translation>
    </message>
    <message>
        <source>长期有效</source>
        <translation>No end date</translation>
    </message>
    <message numerus="yes">
        <source>%1，最多 %n 个连接</source>
        <translation>
            <numerusform>%1, at most %n connection</numerusform>
            <numerusform>%1, at most %n connections</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TGuideController</name>
    <message>
        <source>星期日</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>星期一</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>星期二</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>星期三</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>星期四</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>星期五</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>星期六</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>%1月%2日 %3</source>
        <translation>%3, %1/%2</translation>
    </message>
    <message>
        <source>正在更新节目单 %1%</source>
        <translation>Updating the programme guide %1%</translation>
    </message>
    <message>
        <source>下一个 %1 %2</source>
        <translation>Next %1 %2</translation>
    </message>
    <message>
        <source>正在播放：%1</source>
        <translation>Now: %1</translation>
    </message>
    <message>
        <source>下一个：%1</source>
        <translation>Next: %1</translation>
    </message>
    <message>
        <source>%1&#x3000;%2</source>
        <translation>%1   %2</translation>
    </message>
    <message numerus="yes">
        <source>节目单 %n 个读取失败</source>
        <translation>
            <numerusform>%n guide could not be read</numerusform>
            <numerusform>%n guides could not be read</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TLayoutController</name>
    <message>
        <source>无法保存频道布局：%1</source>
        <translation>Channel layout not saved: %1</translation>
    </message>
</context>
<context>
    <name>TLinePlayer</name>
    <message>
        <source>线路 %1/%2</source>
        <translation>Line %1/%2</translation>
    </message>
    <message>
        <source>线路 %1  %2</source>
        <translation>Line %1  %2</translation>
    </message>
    <message>
        <source>线路 %1 无法播放，切换到%2…</source>
        <translation>Line %1 cannot play, switching to %2…</translation>
    </message>
</context>
<context>
    <name>TListStatus</name>
    <message>
        <source>频道目录网站</source>
        <translation>Channel directory site</translation>
    </message>
    <message>
        <source>正在读取 %1…</source>
        <translation>Reading %1…</translation>
    </message>
    <message numerus="yes">
        <source>正在读取 %n 个频道来源…</source>
        <translation>
            <numerusform>Reading %n channel source…</numerusform>
            <numerusform>Reading %n channel sources…</numerusform>
        </translation>
    </message>
    <message>
        <source>已读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>读取失败：%1</source>
        <translation>Read failed: %1</translation>
    </message>
    <message>
        <source>%1 读取失败：%2</source>
        <translation>Could not read %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>（另有 %n 个来源读取失败）</source>
        <translation>
            <numerusform> (%n more source failed)</numerusform>
            <numerusform> (%n more sources failed)</numerusform>
        </translation>
    </message>
    <message>
        <source>已加入 %1，%2</source>
        <translation>Added %1 in %2</translation>
    </message>
    <message numerus="yes">
        <source>%n 个频道</source>
        <translation>
            <numerusform>%n channel</numerusform>
            <numerusform>%n channels</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个分类</source>
        <translation>
            <numerusform>%n category</numerusform>
            <numerusform>%n categories</numerusform>
        </translation>
    </message>
    <message>
        <source>刷新完成</source>
        <translation>Refresh complete</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>TListView</name>
    <message>
        <source>右键添加播放列表</source>
        <translation>Right-click to add a playlist</translation>
    </message>
    <message>
        <source>没有匹配的频道</source>
        <translation>No matching channels</translation>
    </message>
</context>
<context>
    <name>TLockController</name>
    <message>
        <source>此分类已由列表加锁，请输入列表给的密码：</source>
        <translation>The list locks this category. Enter the code the list gives:</translation>
    </message>
    <message>
        <source>已加锁，请输入密码：</source>
        <translation>Locked. Enter the PIN:</translation>
    </message>
    <message>
        <source>密码不对</source>
        <translation>Wrong PIN</translation>
    </message>
    <message>
        <source>请先在“设置…”中设置密码</source>
        <translation>Set a PIN in “Settings…” first</translation>
    </message>
    <message>
        <source>请输入密码：</source>
        <translation>Enter the PIN:</translation>
    </message>
</context>
<context>
    <name>TMain</name>
    <message>
        <source> 版本%1</source>
        <translation> Version %1</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>无法在浏览器中打开：不是网页地址</source>
        <translation>Cannot open in the browser: not a web address</translation>
    </message>
    <message>
        <source>加载服务器列表中....</source>
        <translation>Loading the server list....</translation>
    </message>
    <message>
        <source>我的收藏</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>最近观看</source>
        <translation>Recently Watched</translation>
    </message>
</context>
<context>
    <name>TNumberEntry</name>
    <message>
        <source>没有 %1 号频道</source>
        <translation>No channel number %1</translation>
    </message>
</context>
<context>
    <name>TPlayerWatch</name>
    <message>
        <source>%1 秒内没有画面</source>
        <translation>No picture within %1 seconds</translation>
    </message>
</context>
<context>
    <name>TProgrammeSearch</name>
    <message>
        <source>没有找到节目“%1”</source>
        <translation>No programme found for “%1”</translation>
    </message>
    <message numerus="yes">
        <source>节目“%1”：%n 个</source>
        <translation>
            <numerusform>Programmes “%1”: %n</numerusform>
            <numerusform>Programmes “%1”: %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TQtChannelTree</name>
    <message>
        <source>来源：%1</source>
        <translation>Source: %1</translation>
    </message>
    <message>
        <source>频道目录网站</source>
        <translation>Channel directory site</translation>
    </message>
    <message>
        <source>检测失效：%1</source>
        <translation>Check failed: %1</translation>
    </message>
</context>
<context>
    <name>TRecordingController</name>
    <message>
        <source>开始录制：%1</source>
        <translation>Recording started: %1</translation>
    </message>
    <message>
        <source>录制完成：%1</source>
        <translation>Recording finished: %1</translation>
    </message>
    <message>
        <source>录制失败：%1</source>
        <translation>Recording failed: %1</translation>
    </message>
    <message>
        <source>已预约录制：%1 %2</source>
        <translation>Recording scheduled: %1 %2</translation>
    </message>
    <message>
        <source>预约</source>
        <translation>Scheduled</translation>
    </message>
    <message>
        <source>录制中</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>频道没有可录制的线路</source>
        <translation>The channel has no line to record from</translation>
    </message>
    <message>
        <source>无法写入文件：%1</source>
        <translation>Cannot write the file: %1</translation>
    </message>
    <message>
        <source>转换格式失败，保留为 .ts：%1</source>
        <translation>Converting failed, kept as .ts: %1</translation>
    </message>
    <message>
        <source>同时录制的数量已满，错过了时间</source>
        <translation>Missed: too many recordings at once</translation>
    </message>
    <message>
        <source>线路都失败了：%1</source>
        <translation>Every line failed: %1</translation>
    </message>
    <message numerus="yes">
        <source>换线 %n 次，有中断</source>
        <translation>
            <numerusform>Switched lines %n time, with a gap</numerusform>
            <numerusform>Switched lines %n times, with gaps</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>有 %n 个录制正在进行或即将开始，退出会停止它们。仍要退出吗？</source>
        <translation>
            <numerusform>%n recording is running or due soon; quitting stops it. Quit anyway?</numerusform>
            <numerusform>%n recordings are running or due soon; quitting stops them. Quit anyway?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TReminderController</name>
    <message>
        <source>提醒已取消：%1 %2 不在新的节目单里</source>
        <translation>Reminder dropped: %1 %2 is not in the newer guide</translation>
    </message>
    <message>
        <source>已设每天提醒：%1 %2</source>
        <translation>Daily reminder set: %1 %2</translation>
    </message>
    <message>
        <source>已设提醒：%1 %2</source>
        <translation>Reminder set: %1 %2</translation>
    </message>
</context>
<context>
    <name>TSourcePrompts</name>
    <message>
        <source>添加播放列表文件</source>
        <translation>Add Playlist File</translation>
    </message>
    <message>
        <source>播放列表 (*.m3u *.m3u8 *.txt *.M3U *.M3U8 *.TXT);;所有文件 (*)</source>
        <translation>Playlists (*.m3u *.m3u8 *.txt *.M3U *.M3U8 *.TXT);;All files (*)</translation>
    </message>
    <message>
        <source>添加播放列表网址</source>
        <translation>Add Playlist URL</translation>
    </message>
    <message>
        <source>M3U/M3U8 播放列表的网址：</source>
        <translation>URL of the M3U/M3U8 playlist:</translation>
    </message>
</context>
<context>
    <name>TSourcesController</name>
    <message>
        <source>播放列表网址须以 http:// 或 https:// 开头：</source>
        <translation>A playlist URL must start with http:// or https://: </translation>
    </message>
    <message numerus="yes">
        <source>%n 个频道</source>
        <translation>
            <numerusform>%n channel</numerusform>
            <numerusform>%n channels</numerusform>
        </translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1  %2</source>
        <translation>%1  %2</translation>
    </message>
    <message>
        <source>读取失败：%1</source>
        <translation>Read failed: %1</translation>
    </message>
    <message>
        <source>    %1（%2）</source>
        <translation>    %1 (%2)</translation>
    </message>
</context>
<context>
    <name>TSourcesDialog</name>
    <message>
        <source>频道来源</source>
        <translation>Channel Sources</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>添加…</source>
        <translation>Add…</translation>
    </message>
    <message>
        <source>播放列表文件…</source>
        <translation>Playlist File…</translation>
    </message>
    <message>
        <source>播放列表网址…</source>
        <translation>Playlist URL…</translation>
    </message>
    <message>
        <source>频道目录网站 %1</source>
        <translation>Channel directory site %1</translation>
    </message>
    <message>
        <source>    （%1）</source>
        <translation>    (%1)</translation>
    </message>
    <message>
        <source>确定后读取</source>
        <translation>read on OK</translation>
    </message>
    <message numerus="yes">
        <source>（另有 %n 个）</source>
        <translation>
            <numerusform>(and %n more)</numerusform>
            <numerusform>(and %n more)</numerusform>
        </translation>
    </message>
    <message>
        <source>节目单读取失败：
%1</source>
        <translation>Guides that could not be read:
%1</translation>
    </message>
    <message>
        <source>服务商账号 %1</source>
        <translation>Provider account %1</translation>
    </message>
</context>
<context>
    <name>TWatchListSaver</name>
    <message>
        <source>收藏未能保存：</source>
        <translation>Favourites not saved: </translation>
    </message>
    <message>
        <source>最近观看未能保存：</source>
        <translation>Recently watched not saved: </translation>
    </message>
</context>
<context>
    <name>TrackMenus</name>
    <message>
        <source>声音</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Subtitles</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
</context>
<context>
    <name>qelvu::TChannelLayoutDialog</name>
    <message>
        <source>管理频道</source>
        <translation>Manage Channels</translation>
    </message>
    <message>
        <source>搜索频道</source>
        <translation>Search channels</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>显示全部</source>
        <translation>Show All</translation>
    </message>
</context>
<context>
    <name>qelvu::TGuideGridView</name>
    <message>
        <source>节目表</source>
        <translation>TV Guide</translation>
    </message>
    <message>
        <source>显示全部频道</source>
        <translation>Show all channels</translation>
    </message>
    <message>
        <source>独立窗口</source>
        <translation>Separate window</translation>
    </message>
    <message>
        <source>关闭节目表</source>
        <translation>Close the TV guide</translation>
    </message>
    <message>
        <source>没有频道的节目</source>
        <translation>No channel has programmes</translation>
    </message>
    <message>
        <source>画面在角落</source>
        <translation>Picture in Corner</translation>
    </message>
    <message>
        <source>预约录制</source>
        <translation>Schedule Recording</translation>
    </message>
</context>
<context>
    <name>qelvu::TMainWindow</name>
    <message>
        <source>观看</source>
        <translation>Watch</translation>
    </message>
    <message>
        <source>提醒</source>
        <translation>Reminder</translation>
    </message>
    <message>
        <source>频道名或拼音；以 @ 开头搜索节目</source>
        <translation>A channel&apos;s name or pinyin; start with @ to search programmes</translation>
    </message>
    <message>
        <source>正在从服务器下载数据...</source>
        <translation>Downloading data from the server...</translation>
    </message>
    <message>
        <source>正在下载 %1：%2%</source>
        <translation>Downloading %1: %2%</translation>
    </message>
    <message>
        <source>正在下载 %1：%2 KB</source>
        <translation>Downloading %1: %2 KB</translation>
    </message>
    <message>
        <source>电视台搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>搜</source>
        <translation>→</translation>
    </message>
    <message>
        <source>Marvoli电话软件    不换号码    打遍全国4分钱/分钟</source>
        <translation>Marvoli Phone    Keep your number    4 fen a minute nationwide</translation>
    </message>
    <message>
        <source>Marvoli官方网站：%1 </source>
        <translation>Marvoli website: %1 </translation>
    </message>
    <message>
        <source>立即免费注册获赠话费</source>
        <translation>Sign up free for call credit</translation>
    </message>
    <message>
        <source>Pemblo  一分钟会打字</source>
        <translation>Pemblo  Type in a minute</translation>
    </message>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>录制列表…</source>
        <translation>Recordings…</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
</context>
<context>
    <name>qelvu::TRecordingsWindow</name>
    <message>
        <source>录制列表</source>
        <translation>Recordings</translation>
    </message>
    <message>
        <source>节目</source>
        <translation>Programme</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>详情</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>qelvu::TRemindersDialog</name>
    <message>
        <source>提醒列表</source>
        <translation>Reminders</translation>
    </message>
    <message>
        <source>节目开始时提醒</source>
        <translation>Remind at the start</translation>
    </message>
    <message>
        <source>提前 %1 分钟提醒</source>
        <translation>Remind %1 minutes ahead</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>每天 %1</source>
        <translation>Daily %1</translation>
    </message>
</context>
<context>
    <name>qelvu::TSettingsDialog</name>
    <message>
        <source> 分钟</source>
        <translation> min</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>在频道名前显示频道号</source>
        <translation>Show channel numbers before their names</translation>
    </message>
    <message>
        <source>家长锁</source>
        <translation>Parental lock</translation>
    </message>
    <message>
        <source>新密码：</source>
        <translation>New PIN:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>PIN:</translation>
    </message>
    <message>
        <source>再输一次：</source>
        <translation>Repeat:</translation>
    </message>
    <message>
        <source>不用密码锁</source>
        <translation>No PIN lock</translation>
    </message>
    <message>
        <source>名称含有这些词的分类在设置密码后自动加锁，用逗号分开</source>
        <translation>Categories whose names hold these words are locked once a PIN is set; separate them with commas</translation>
    </message>
    <message>
        <source>自动加锁的分类：</source>
        <translation>Categories locked by default:</translation>
    </message>
    <message>
        <source>录制与时移</source>
        <translation>Recording and time-shift</translation>
    </message>
    <message>
        <source>选择…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>录制文件夹：</source>
        <translation>Recordings folder:</translation>
    </message>
    <message>
        <source>TS（录制原样）</source>
        <translation>TS (as recorded)</translation>
    </message>
    <message>
        <source>MKV（不重新编码）</source>
        <translation>MKV (not re-encoded)</translation>
    </message>
    <message>
        <source>MP4（不重新编码）</source>
        <translation>MP4 (not re-encoded)</translation>
    </message>
    <message>
        <source>录制完成后保存为：</source>
        <translation>Keep finished recordings as:</translation>
    </message>
    <message>
        <source>预约录制提前：</source>
        <translation>Start scheduled recordings early by:</translation>
    </message>
    <message>
        <source>预约录制延后：</source>
        <translation>End scheduled recordings late by:</translation>
    </message>
    <message>
        <source>暂停和倒退直播频道时最多可回到多久以前，下次播放时生效</source>
        <translation>How far back a paused or rewound live channel can go; takes effect at the next play</translation>
    </message>
    <message>
        <source>时移缓冲：</source>
        <translation>Time-shift buffer:</translation>
    </message>
    <message>
        <source>选择录制文件夹</source>
        <translation>Choose the Recordings Folder</translation>
    </message>
    <message>
        <source>两次输入的密码不一样</source>
        <translation>The two PINs differ</translation>
    </message>
    <message>
        <source>密码至少四位数字</source>
        <translation>A PIN has at least four digits</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Lines</translation>
    </message>
    <message>
        <source>最快的线路优先</source>
        <translation>Fastest line first</translation>
    </message>
    <message>
        <source>画质最好的线路优先</source>
        <translation>Best picture first</translation>
    </message>
    <message>
        <source>按上次检测频道时的速度或找到的分辨率排列频道的线路</source>
        <translation>Orders a channel&apos;s lines by the speed or the resolution their last check found</translation>
    </message>
    <message>
        <source>播放顺序：</source>
        <translation>Line order:</translation>
    </message>
    <message>
        <source>按列表顺序</source>
        <translation>As listed</translation>
    </message>
    <message>
        <source>排在前面</source>
        <translation>Before the others</translation>
    </message>
    <message>
        <source>排在最后</source>
        <translation>After the others</translation>
    </message>
    <message>
        <source>只用 IPv6 线路</source>
        <translation>IPv6 lines only</translation>
    </message>
    <message>
        <source>IPv6 线路：</source>
        <translation>IPv6 lines:</translation>
    </message>
</context>
<context>
    <name>qelvu::TTreeMenus</name>
    <message>
        <source>添加播放列表文件…</source>
        <translation>Add Playlist File…</translation>
    </message>
    <message>
        <source>添加播放列表网址…</source>
        <translation>Add Playlist URL…</translation>
    </message>
    <message>
        <source>频道来源…</source>
        <translation>Channel Sources…</translation>
    </message>
    <message>
        <source>立即刷新</source>
        <translation>Refresh Now</translation>
    </message>
    <message>
        <source>检测频道</source>
        <translation>Check Channels</translation>
    </message>
    <message>
        <source>隐藏失效频道</source>
        <translation>Hide Failed Channels</translation>
    </message>
    <message>
        <source>停止检测</source>
        <translation>Stop Check</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>取消收藏</source>
        <translation>Remove from Favourites</translation>
    </message>
    <message>
        <source>加入收藏</source>
        <translation>Add to Favourites</translation>
    </message>
    <message>
        <source>复制地址</source>
        <translation>Copy Address</translation>
    </message>
    <message>
        <source>在浏览器中打开</source>
        <translation>Open in Browser</translation>
    </message>
    <message>
        <source>节目表</source>
        <translation>TV Guide</translation>
    </message>
    <message>
        <source>锁定分类</source>
        <translation>Lock Category</translation>
    </message>
    <message>
        <source>解除锁定</source>
        <translation>Unlock</translation>
    </message>
    <message>
        <source>锁定频道</source>
        <translation>Lock Channel</translation>
    </message>
    <message>
        <source>设置…</source>
        <translation>Settings…</translation>
    </message>
    <message>
        <source>隐藏</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>管理频道…</source>
        <translation>Manage Channels…</translation>
    </message>
</context>
</TS>
