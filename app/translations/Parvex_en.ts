<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>Parvex factory</source>
        <translation>Parvex factory</translation>
    </message>
    <message>
        <source>0%</source>
        <translation>0%</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>获取原图</source>
        <translation>Extract pictures</translation>
    </message>
    <message>
        <source>拼接图片</source>
        <translation>Stitch pictures</translation>
    </message>
    <message>
        <source>可获取或拼接相机中拍摄原图</source>
        <translation>The original picture shot can be extracted or stitched</translation>
    </message>
    <message>
        <source>提示：禁止将相机路径设置为保存路径，以免相机损坏</source>
        <translation>Tip: it is forbidden to set the camera directory as the save directory, or it will get camera damaged.</translation>
    </message>
    <message>
        <source>保存至：</source>
        <translation>Save to: </translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消中.</source>
        <translation>discontinue.</translation>
    </message>
    <message>
        <source>个文件正在拼接中</source>
        <translation> pieces is being stitched</translation>
    </message>
    <message>
        <source>个文件正在获取中</source>
        <translation> pieces is being extracted</translation>
    </message>
    <message>
        <source>查看图片</source>
        <translation>View pictures</translation>
    </message>
    <message>
        <source>查看原图</source>
        <translation>View pictures</translation>
    </message>
    <message>
        <source>找不到保存路径</source>
        <translation>The save path could not be found.</translation>
    </message>
    <message>
        <source>选择相机文件</source>
        <translation>Select camera pictures</translation>
    </message>
    <message>
        <source>选择保存目录</source>
        <translation>Select save folder</translation>
    </message>
</context>
<context>
    <name>ReminderDialog</name>
    <message>
        <source>提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>确定取消吗？</source>
        <translation>Are you sure to discountinue?</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>我知道了</source>
        <translation>I know</translation>
    </message>
</context>
<context>
    <name>MyDialog</name>
    <message>
        <source>版本说明</source>
        <translation>version description</translation>
    </message>
    <message>
        <source>version</source>
        <translation>version description</translation>
    </message>
    <message>
        <source>当前版本：</source>
        <translation>current version: </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>下载中...</source>
        <translation>下載中...</translation>
    </message>
</context>
</TS>
