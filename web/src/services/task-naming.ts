// Identifiers of sessions and the address of the task page. A session id from
// a prompt is the local start time followed by a short English slug, so the
// session folders sort by time and can be told apart by eye.

const STOP_WORDS = new Set(
  (
    'a an the is are was were be been being have has had do does did will would could should may might must shall ' +
    'can need dare ought used to of in for on with at by from as into through during before after above below ' +
    'between under again further then once here there when where why how all each few more most other some such ' +
    'no nor not only own same so than too very just and but if or because until while about against i me my myself ' +
    'we our ours ourselves you your yours yourself yourselves he him his himself she her hers herself it its itself ' +
    'they them their theirs themselves what which who whom this that these those am please help want like make ' +
    'create build write generate'
  ).split(' '),
)

// Chinese words and their English stand-ins, applied in this order: a shorter
// word comes before the longer ones that contain it ("数据" before "数据库"),
// so a longer word is never matched whole.
const KEYWORD_PAIRS: readonly (readonly [string, string])[] = (
  '创建 create;生成 generate;制作 make;写 write;帮我 help;做 do;网站 website;页面 page;应用 app;程序 program;' +
  '代码 code;文档 doc;报告 report;演示 presentation;幻灯片 slides;图片 image;图表 chart;表格 table;数据 data;' +
  '分析 analysis;设计 design;登录 login;注册 register;用户 user;管理 manage;系统 system;功能 feature;测试 test;' +
  '部署 deploy;配置 config;接口 api;数据库 database;前端 frontend;后端 backend;服务 service;组件 component;' +
  '样式 style;布局 layout;动画 animation;交互 interaction;响应式 responsive;移动端 mobile;桌面 desktop;' +
  '优化 optimize;修复 fix;调试 debug;问题 issue;错误 error;游戏 game;工具 tool;脚本 script;自动化 automation;' +
  '爬虫 crawler;机器人 bot;聊天 chat;邮件 email;通知 notification;搜索 search;排序 sort;过滤 filter;导入 import;' +
  '导出 export;上传 upload;下载 download;保存 save;删除 delete;编辑 edit;更新 update;列表 list;详情 detail;' +
  '首页 home;仪表盘 dashboard;统计 statistics;日历 calendar;时间 time;日期 date;地图 map;位置 location;' +
  '天气 weather;新闻 news;博客 blog;文章 article;评论 comment;点赞 like;分享 share;收藏 favorite;订单 order;' +
  '购物车 cart;支付 payment;商品 product;库存 inventory;物流 logistics;客户 customer;员工 employee;项目 project;' +
  '任务 task;进度 progress;计划 plan;会议 meeting;日程 schedule;提醒 reminder;设置 settings;权限 permission;' +
  '角色 role;认证 auth;安全 security;加密 encrypt;备份 backup;恢复 restore;日志 log;监控 monitor;报警 alert;' +
  '性能 performance;缓存 cache;队列 queue;消息 message;推送 push;同步 sync;异步 async;并发 concurrent;' +
  '线程 thread;进程 process;内存 memory;存储 storage;文件 file;目录 directory;路径 path;链接 link;视频 video;' +
  '音频 audio;直播 live;录制 record;播放 play;暂停 pause;停止 stop;开始 start;结束 end;打开 open;关闭 close;' +
  '显示 show;隐藏 hide;展开 expand;折叠 collapse;放大 zoom-in;缩小 zoom-out;旋转 rotate;翻转 flip;裁剪 crop;' +
  '滤镜 filter;特效 effect;模板 template;主题 theme;皮肤 skin;字体 font;颜色 color;背景 background;边框 border;' +
  '阴影 shadow;圆角 rounded;渐变 gradient;透明 transparent;模糊 blur;清晰 clear;亮度 brightness;对比度 contrast;' +
  '饱和度 saturation;锐化 sharpen;降噪 denoise;压缩 compress;解压 decompress;转换 convert;合并 merge;拆分 split;' +
  '复制 copy;粘贴 paste;剪切 cut;撤销 undo;重做 redo;全选 select-all;取消 cancel;确认 confirm;提交 submit;' +
  '重置 reset;刷新 refresh;加载 load;预览 preview;发布 publish;草稿 draft;归档 archive;回收站 trash;' +
  '永久删除 permanent-delete;还原 restore;版本 version;历史 history;对比 compare;差异 diff;冲突 conflict;' +
  '解决 resolve;审核 review;批准 approve;拒绝 reject;待处理 pending;处理中 processing;已完成 completed;' +
  '已取消 cancelled;失败 failed;成功 success;警告 warning;信息 info;提示 tip;帮助 help;关于 about;联系 contact;' +
  '反馈 feedback;投诉 complaint;建议 suggestion;问卷 survey;投票 vote;排名 ranking;积分 points;等级 level;' +
  '徽章 badge;成就 achievement;奖励 reward;优惠券 coupon;折扣 discount;促销 promotion;活动 event;抽奖 lottery;' +
  '红包 red-packet;转账 transfer;充值 recharge;提现 withdraw;余额 balance;账单 bill;发票 invoice;收据 receipt;' +
  '合同 contract;协议 agreement;条款 terms;隐私 privacy;声明 statement;公告 announcement'
)
  .split(';')
  .map((pair) => pair.split(' ') as [string, string])

export const SLUG_MAX_LENGTH = 50
const MAX_KEPT_WORDS = 6
const MAX_FALLBACK_WORDS = 4

export function slugifyPrompt(prompt: string, maxLength: number = SLUG_MAX_LENGTH): string {
  let text = prompt
  for (const [chinese, english] of KEYWORD_PAIRS) text = text.replaceAll(chinese, ` ${english} `)
  text = text.replace(/[^A-Za-z0-9\s-]/g, ' ')
  const words = text
    .toLowerCase()
    .split(/[\s-]+/)
    .filter(Boolean)
  const kept = words.filter((word) => word.length > 1 && !STOP_WORDS.has(word))
  let slug = (kept.length ? kept.slice(0, MAX_KEPT_WORDS) : words.slice(0, MAX_FALLBACK_WORDS)).join('-')
  if (slug.length > maxLength) {
    slug = slug.slice(0, maxLength)
    const lastHyphen = slug.lastIndexOf('-')
    if (lastHyphen > maxLength * 0.6) slug = slug.slice(0, lastHyphen)
  }
  return slug || 'task'
}

function twoDigits(value: number): string {
  return String(value).padStart(2, '0')
}

// Local time as 14 digits: yyyyMMddHHmmss.
export function localTimeStamp(date: Date = new Date()): string {
  return (
    String(date.getFullYear()).padStart(4, '0') +
    twoDigits(date.getMonth() + 1) +
    twoDigits(date.getDate()) +
    twoDigits(date.getHours()) +
    twoDigits(date.getMinutes()) +
    twoDigits(date.getSeconds())
  )
}

export function generateSessionId(prompt: string, now: Date = new Date()): string {
  return `${localTimeStamp(now)}_${slugifyPrompt(prompt)}`
}

const URL_SAFE_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-'

// Ten characters of the URL-safe alphabet, each from the low six bits of a
// byte of the platform's cryptographic generator.
export function generateRandomSessionId(length = 10): string {
  const bytes = crypto.getRandomValues(new Uint8Array(length))
  return Array.from(bytes, (byte) => URL_SAFE_ALPHABET[byte & 63]).join('')
}

// The task id of a session's n-th task (n from 1): "<session>-task-01".
export function buildSessionTaskId(sessionId: string, taskIndex: number): string {
  return `${sessionId}-task-${twoDigits(taskIndex)}`
}

export function generateTaskId(now: number = Date.now()): string {
  return String(now)
}

export function buildTaskRoute(taskId: string): string {
  return `/task?${new URLSearchParams({ taskId }).toString()}`
}

export function readTaskIdFromQuery(query: string): string | undefined {
  const value = new URLSearchParams(query).get('taskId')
  return value ? value : undefined
}
